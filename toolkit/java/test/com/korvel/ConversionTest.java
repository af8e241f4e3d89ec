package com.korvel;

import static org.junit.Assert.assertArrayEquals;
import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertNotEquals;
import static org.junit.Assert.assertNotNull;
import static org.junit.Assert.assertNull;
import static org.junit.Assert.assertTrue;

import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.nio.charset.StandardCharsets;
import java.security.MessageDigest;
import java.util.Set;
import org.junit.Test;

/** How Strings, byte arrays, results and fields cross between Java and the toolkit. */
public class ConversionTest extends ContextFixture {

    @Test
    public void emptyAndNullArgumentsReachTheToolkitAsNothing() {
        Object[][] rows = {{""}, {null}};
        for (Object[] row : rows) {
            t.m_ErrorCode = 0;
            assertNull(t.QLT_UTIL_Base64Decode((String) row[0]));
            assertEquals("String " + row[0], 1008, t.m_ErrorCode);
        }
        byte[][] arrays = {new byte[0], null};
        for (byte[] a : arrays) {
            t.m_ErrorCode = 0;
            assertNull(t.QLT_UTIL_Base64Encode(a));
            assertEquals(1008, t.m_ErrorCode);
        }
    }

    @Test
    public void byteArraysKeepTheirLengthAndReadAsTextThanksToTwoZeroBytes() throws Exception {
        byte[] abc = "abc".getBytes(StandardCharsets.US_ASCII);
        assertArrayEquals(MessageDigest.getInstance("SHA-256").digest(abc), t.QLT_CRYPT_GenerateHASH(ctx, 221, abc));
        // The PFX reader takes its password as a zero-terminated text: the
        // three bytes of a byte[] read as "abc" only because zeros follow.
        byte[] pfx = t.QLT_PKCS12_MakePFX(ctx, 0, 1, abc, Fixtures.PASSWORD, Fixtures.USER_DER,
                                          Fixtures.USER_KEY_FILE, null, null);
        assertNotNull("MakePFX " + t.m_ErrorCode, pfx);
        boolean read = t.QLT_PKCS12_GetCertWithPFX(ctx, abc, Fixtures.PASSWORD, pfx);
        assertTrue("GetCertWithPFX " + t.m_ErrorCode, read);
        assertArrayEquals(Fixtures.USER_DER, t.m_byteSignCert);
    }

    @Test
    public void anEmptyOutputGivesNullAndLeavesTheCode() {
        long cert = t.QLT_CERT_Init(ctx, Fixtures.PLAIN_DER);
        assertNotEquals(0, cert);
        t.m_ErrorCode = -7;
        assertNull(t.QLT_CERT_GetOCSPAddr(ctx, cert));
        assertEquals(-7, t.m_ErrorCode);
        assertTrue(t.QLT_CERT_Finalize(ctx, cert));
    }

    @Test
    public void theCodeOfAFailureStaysThroughLaterSuccesses() {
        t.m_ErrorCode = 0;
        assertNull(t.QLT_CRYPT_GenerateRandom(ctx, 0));
        assertEquals(1008, t.m_ErrorCode);
        assertNotNull(t.QLT_CRYPT_GenerateRandom(ctx, 8));
        assertEquals("YWJj", t.QLT_UTIL_Base64Encode("abc".getBytes(StandardCharsets.US_ASCII)));
        assertEquals(1008, t.m_ErrorCode);
    }

    @Test
    public void aKoreanSubjectComesBackAsUtf8() {
        long cert = t.QLT_CERT_Init(ctx, Fixtures.USER_DER);
        assertNotEquals(0, cert);
        byte[] dn = t.QLT_CERT_GetSubjectDN(ctx, cert);
        assertNotNull("GetSubjectDN " + t.m_ErrorCode, dn);
        String text = new String(dn, StandardCharsets.UTF_8);
        assertTrue(text, text.contains("cn=" + Fixtures.KOREAN_NAME));
        t.QLT_CERT_Finalize(ctx, cert);
    }

    @Test
    public void aFailureLeavesTheExtraFieldsAsTheyWere() {
        t.m_nSymmEncAlg = 77;
        byte[] iv = {1, 2, 3};
        t.m_byteSymmIV = iv;
        t.m_ErrorCode = 0;
        assertNull(t.QLT_CMS_GetPubEncryptKeyWithEnvelopedData2(ctx, new byte[] {0x30, 0x03, 0x02, 0x01, 0x00}));
        assertNotEquals(0, t.m_ErrorCode);
        assertEquals(77, t.m_nSymmEncAlg);
        assertTrue(iv == t.m_byteSymmIV);
    }

    // Methods that would end the shared context or reach for a peer.
    private static final Set<String> NOT_WITH_A_CONTEXT = Set.of("QLT_API_FinishAPI", "QLT_API_InitAPI");

    /** Every native, with zero, false and null for every argument, answers without a Java exception. */
    @Test
    public void everyNativeTakesNullsWithoutAJavaException() throws Exception {
        int natives = 0;
        for (Method m : jqltoolkit.class.getDeclaredMethods()) {
            if (!Modifier.isNative(m.getModifiers())) continue;
            natives++;
            for (int round = 0; round < 2; round++) {
                if (round == 1 && NOT_WITH_A_CONTEXT.contains(m.getName())) continue;
                Class<?>[] types = m.getParameterTypes();
                Object[] args = new Object[types.length];
                boolean contextGiven = false;
                for (int i = 0; i < types.length; i++) {
                    if (types[i] == long.class) {
                        args[i] = (round == 1 && !contextGiven) ? ctx : 0L;
                        contextGiven = true;
                    } else if (types[i] == int.class) {
                        args[i] = 0;
                    } else if (types[i] == boolean.class) {
                        args[i] = false;
                    } else {
                        args[i] = null;
                    }
                }
                Object result;
                try {
                    result = m.invoke(t, args);
                } catch (InvocationTargetException e) {
                    throw new AssertionError(m.getName() + " threw " + e.getCause(), e.getCause());
                }
                if (m.getName().equals("QLT_API_InitAPI")) t.QLT_API_FinishAPI((Long) result);
            }
        }
        assertEquals(151, natives);
        assertFalse(t.QLT_API_FinishAPI(0));
    }
}
