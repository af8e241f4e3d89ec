package com.korvel;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertNotEquals;
import static org.junit.Assert.assertNull;
import static org.junit.Assert.assertTrue;

import org.junit.Test;

/**
 * Handles are longs the library issued and has not released: a second
 * release or a forged value is refused with a code, and the JVM lives on.
 */
public class HandleTest {
    private static final long FORGED = 0x7654321L;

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
