package com.korvel;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertNotEquals;
import static org.junit.Assert.assertNull;
import static org.junit.Assert.assertTrue;

import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.CyclicBarrier;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import org.junit.Test;

/**
 * Handles are longs the library issued and has not released: a second
 * release or a forged value is refused with a code, and the JVM lives on.
 * Run first in its own JVM, the thread race meets the library's caches empty.
 */
public class HandleTest {
    private static final long FORGED = 0x7654321L;

    @Test
    public void eightThreadsRaceTheFirstCalls() throws Exception {
        int threads = 8;
        CyclicBarrier start = new CyclicBarrier(threads);
        ExecutorService pool = Executors.newFixedThreadPool(threads);
        List<Future<String>> results = new ArrayList<>();
        for (int i = 0; i < threads; i++) {
            final int n = i;
            results.add(pool.submit(() -> {
                jqltoolkit t = new jqltoolkit();
                start.await();
                byte[] data = ("thread " + n).getBytes(StandardCharsets.US_ASCII);
                String b64 = t.QLT_UTIL_Base64Encode(data);
                byte[] back = t.QLT_UTIL_Base64Decode(b64);
                long ctx = t.QLT_API_InitAPI();
                long cert = t.QLT_CERT_Init(ctx, Fixtures.USER_DER);
                String serial = t.QLT_CERT_GetSerial(ctx, cert);
                byte[] dn = t.QLT_CERT_GetSubjectDN(ctx, cert);
                t.QLT_CERT_Finalize(ctx, cert);
                t.QLT_API_FinishAPI(ctx);
                return new String(back, StandardCharsets.US_ASCII) + "|" + serial + "|"
                    + new String(dn, StandardCharsets.UTF_8);
            }));
        }
        for (int i = 0; i < threads; i++) {
            assertEquals("thread " + i + "|1234abcd|cn=" + Fixtures.KOREAN_NAME + ",o=Korvel Test,c=KR",
                         results.get(i).get());
        }
        pool.shutdown();
    }

    @Test
    public void releasedAndForgedHandlesAreRefused() {
        jqltoolkit t = new jqltoolkit();
        long ctx = t.QLT_API_InitAPI();
        assertNotEquals(0, ctx);

        long cert = t.QLT_CERT_Init(ctx, Fixtures.USER_DER);
        assertTrue(t.QLT_CERT_Finalize(ctx, cert));
        t.m_ErrorCode = 0;
        assertFalse(t.QLT_CERT_Finalize(ctx, cert));
        assertEquals(1016, t.m_ErrorCode);
        t.m_ErrorCode = 0;
        assertNull(t.QLT_CERT_GetSerial(ctx, cert));
        assertEquals(1016, t.m_ErrorCode);
        t.m_ErrorCode = 0;
        assertNull(t.QLT_CERT_GetSubjectDN(ctx, FORGED));
        assertEquals(1016, t.m_ErrorCode);

        long key = t.QLT_CRYPT_GenerateKey(ctx, 1022, 25);
        assertTrue(t.QLT_CRYPT_DestroyKey(ctx, key));
        t.m_ErrorCode = 0;
        assertFalse(t.QLT_CRYPT_DestroyKey(ctx, key));
        assertEquals(1008, t.m_ErrorCode);
        t.m_ErrorCode = 0;
        assertNull(t.QLT_CRYPT_Encrypt(ctx, FORGED, new byte[] {1}));
        assertEquals(1008, t.m_ErrorCode);

        t.m_ErrorCode = 0;
        assertFalse(t.QLT_CMP_IssueCertificate_SendConf(ctx, FORGED));
        assertEquals(1008, t.m_ErrorCode);
        t.m_ErrorCode = 0;
        assertFalse(t.QLT_CMP_UpdateCertificate_SendConf(ctx, FORGED));
        assertEquals(1008, t.m_ErrorCode);

        assertTrue(t.QLT_API_FinishAPI(ctx));
        t.m_ErrorCode = 0;
        assertFalse(t.QLT_API_FinishAPI(ctx));
        assertEquals(1008, t.m_ErrorCode);
        t.m_ErrorCode = 0;
        assertNull(t.QLT_CRYPT_GenerateRandom(ctx, 8));
        assertEquals(1008, t.m_ErrorCode);
        t.m_ErrorCode = 0;
        assertEquals(0, t.QLT_CERT_Init(FORGED, Fixtures.USER_DER));
        assertEquals(1008, t.m_ErrorCode);

        // The JVM is alive and the library still serves.
        long again = t.QLT_API_InitAPI();
        assertNotEquals(0, again);
        assertEquals(8, t.QLT_CRYPT_GenerateRandom(again, 8).length);
        assertTrue(t.QLT_API_FinishAPI(again));
    }
}
