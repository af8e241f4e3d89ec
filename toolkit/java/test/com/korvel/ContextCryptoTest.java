package com.korvel;

import static org.junit.Assert.assertArrayEquals;
import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertNotEquals;
import static org.junit.Assert.assertNotNull;
import static org.junit.Assert.assertNull;
import static org.junit.Assert.assertTrue;

import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.security.MessageDigest;
import javax.crypto.Mac;
import javax.crypto.spec.SecretKeySpec;
import org.junit.Test;

/** The context methods and the cryptography family. */
public class ContextCryptoTest extends ContextFixture {
    private static final byte[] DATA =
        "The quick brown fox jumps over the lazy dog".getBytes(StandardCharsets.US_ASCII);

    @Test
    public void lastErrorReportsTheStoredCodeTheOtherWayRound() {
        t.m_ErrorCode = -1;
        assertNull(t.QLT_API_GetLastError(ctx));
        assertEquals(0, t.m_ErrorCode);
        assertNull(t.QLT_API_GetLastError(0));
        assertEquals(1008, t.m_ErrorCode);

        assertNull(t.QLT_CRYPT_GenerateRandom(ctx, 0));
        assertEquals(1008, t.m_ErrorCode);
        t.m_ErrorCode = -1;
        byte[] message = t.QLT_API_GetLastError(ctx);
        assertNotNull(message);
        assertEquals("invalid input Random Length", new String(message, StandardCharsets.UTF_8));
        assertEquals(-1, t.m_ErrorCode);
        byte[] trace = t.QLT_API_GetLastDebugError(ctx);
        assertNotNull(trace);
        assertTrue(new String(trace, StandardCharsets.UTF_8).contains("QLT_CRYPT_GenerateRandom"));
    }

    @Test
    public void modeVersionAndState() {
        t.m_ErrorCode = 0;
        assertFalse(t.QLT_API_SetCryptoKCMVPMode(5));
        assertEquals(4, t.m_ErrorCode);
        t.m_ErrorCode = -3;
        int state = t.QLT_API_CheckCryptoState();
        assertTrue(String.valueOf(state), state == 2 || state == 3);
        assertEquals(-3, t.m_ErrorCode);
        assertEquals("V2.0.3.0", t.QLT_API_GetInfo());
        assertNotNull(t.QLT_API_GetQLCryptoVersion());
    }

    @Test
    public void randomBytesHaveTheRequestedLength() {
        t.m_ErrorCode = 0;
        assertNull(t.QLT_CRYPT_GenerateRandom(ctx, 0));
        assertEquals(1008, t.m_ErrorCode);
        assertNull(t.QLT_CRYPT_GenerateRandom(ctx, -5));
        byte[] r = t.QLT_CRYPT_GenerateRandom(ctx, 32);
        assertEquals(32, r.length);
    }

    @Test
    public void hashesAgreeWithMessageDigest() throws Exception {
        Object[][] rows = {{210, "MD5"}, {220, "SHA-1"}, {221, "SHA-256"}, {222, "SHA-384"}, {223, "SHA-512"}};
        Path file = Files.createTempFile(Fixtures.DIR, "hash", ".bin");
        Files.write(file, DATA);
        for (Object[] row : rows) {
            int id = (Integer) row[0];
            byte[] expected = MessageDigest.getInstance((String) row[1]).digest(DATA);
            assertArrayEquals(row[1].toString(), expected, t.QLT_CRYPT_GenerateHASH(ctx, id, DATA));
            assertArrayEquals(row[1].toString(), expected, t.QLT_CRYPT_GenerateHASHFile(ctx, id, file.toString()));
            assertTrue(t.QLT_CRYPT_VerifyHASH(ctx, id, DATA, expected));
            expected[0] ^= 1;
            assertFalse(t.QLT_CRYPT_VerifyHASH(ctx, id, DATA, expected));
        }
    }

    @Test
    public void macsAgreeWithJavaxCryptoMac() throws Exception {
        Object[][] rows = {{310, "HmacMD5"}, {311, "HmacSHA1"}, {313, "HmacSHA256"}, {314, "HmacSHA384"},
                           {315, "HmacSHA512"}};
        byte[] key = new byte[64];
        for (int i = 0; i < key.length; i++) key[i] = (byte) (i * 7 + 1);
        for (Object[] row : rows) {
            Mac mac = Mac.getInstance((String) row[1]);
            mac.init(new SecretKeySpec(key, (String) row[1]));
            byte[] expected = mac.doFinal(DATA);
            assertArrayEquals(row[1].toString(), expected, t.QLT_CRYPT_GenerateMAC(ctx, (Integer) row[0], DATA, key));
            assertTrue(t.QLT_CRYPT_VerifyMAC(ctx, (Integer) row[0], DATA, key, expected));
        }
    }

    @Test
    public void certificateSignaturesVerifyWithOpenssl() throws Exception {
        byte[] sig = t.QLT_CRYPT_GenSignatureValue(ctx, 1113, Fixtures.PASSWORD, Fixtures.USER_DER,
                                                   Fixtures.USER_KEY_FILE, DATA);
        assertNotNull("GenSignatureValue " + t.m_ErrorCode, sig);
        Fixtures.write("data.bin", DATA);
        Fixtures.write("sig.bin", sig);
        Fixtures.run("openssl", "dgst", "-sha256", "-verify", Fixtures.path("user.pub"), "-signature",
                     Fixtures.path("sig.bin"), Fixtures.path("data.bin"));
        assertTrue(t.QLT_CRYPT_VerifySignatureValue(ctx, 1113, Fixtures.USER_DER, DATA, sig));
        assertTrue(t.QLT_CRYPT_VerifySignatureValue_NoAlgorithmInfo(ctx, Fixtures.USER_DER, DATA, sig));

        byte[] digest = MessageDigest.getInstance("SHA-256").digest(DATA);
        byte[] sig2 = t.QLT_CRYPT_GenSignatureValueWithDigest(ctx, Fixtures.PASSWORD, Fixtures.USER_DER,
                                                              Fixtures.USER_KEY_FILE, 221, digest);
        assertArrayEquals(sig, sig2);
        byte[] wrong = DATA.clone();
        wrong[0] ^= 1;
        assertFalse(t.QLT_CRYPT_VerifySignatureValue(ctx, 1113, Fixtures.USER_DER, wrong, sig));
    }

    @Test
    public void encryptionToACertificateOpensWithItsKeyFile() {
        byte[] enc = t.QLT_CRYPT_AsymmEncryptWithCert(ctx, 33, Fixtures.USER_DER, DATA);
        assertNotNull("AsymmEncryptWithCert " + t.m_ErrorCode, enc);
        assertArrayEquals(DATA, t.QLT_CRYPT_AsymmDecryptWithCert(ctx, 33, Fixtures.PASSWORD, Fixtures.USER_DER,
                                                                 Fixtures.USER_KEY_FILE, enc));
    }

    @Test
    public void symmetricKeysEncryptAndDecrypt() {
        long key = t.QLT_CRYPT_GenerateKey(ctx, 1022, 25);
        assertNotEquals("GenerateKey " + t.m_ErrorCode, 0, key);
        byte[] enc = t.QLT_CRYPT_Encrypt(ctx, key, DATA);
        assertArrayEquals(DATA, t.QLT_CRYPT_Decrypt(ctx, key, enc));
        byte[] raw = t.QLT_CRYPT_GetKey(ctx, key, 81);
        byte[] iv = t.QLT_CRYPT_GetKey(ctx, key, 82);
        assertEquals(16, raw.length);
        long same = t.QLT_CRYPT_SetSymmetricKey(ctx, 1022, 25, raw, iv);
        assertNotEquals(0, same);
        assertArrayEquals(DATA, t.QLT_CRYPT_Decrypt(ctx, same, enc));
        assertTrue(t.QLT_CRYPT_DestroyKey(ctx, key));
        assertTrue(t.QLT_CRYPT_DestroyKey(ctx, same));

        // The toolkit decides whether a cipher needs an IV; none is given here.
        long ecb = t.QLT_CRYPT_SetSymmetricKey(ctx, 1021, 24, raw, null);
        assertNotEquals("SetSymmetricKey " + t.m_ErrorCode, 0, ecb);
        assertTrue(t.QLT_CRYPT_DestroyKey(ctx, ecb));
    }

    @Test
    public void keyPairsSignVerifyEncryptAndAgree() {
        long ec = t.QLT_CRYPT_GenerateKeyPair(ctx, 544);
        assertNotEquals("GenerateKeyPair " + t.m_ErrorCode, 0, ec);
        byte[] raw = t.QLT_CRYPT_Sign(ctx, ec, 734, DATA);
        assertEquals(64, raw.length);
        assertTrue(t.QLT_CRYPT_VerifySign(ctx, ec, 734, DATA, raw));
        byte[] der = t.QLT_CRYPT_SignEX(ctx, ec, 734, 1102, DATA);
        assertEquals(0x30, der[0]);
        assertTrue(t.QLT_CRYPT_VerifySignEX(ctx, ec, 734, 1102, DATA, der));
        assertFalse(t.QLT_CRYPT_VerifySign(ctx, ec, 734, "other".getBytes(StandardCharsets.US_ASCII), raw));

        // Each side holds its own private key and the other's public key.
        long peer = t.QLT_CRYPT_GenerateKeyPair(ctx, 544);
        long mine = t.QLT_CRYPT_SetAsymmetricKey(ctx, 544, t.QLT_CRYPT_GetKey(ctx, peer, 84),
                                                 t.QLT_CRYPT_GetKey(ctx, ec, 83));
        long theirs = t.QLT_CRYPT_SetAsymmetricKey(ctx, 544, t.QLT_CRYPT_GetKey(ctx, ec, 84),
                                                   t.QLT_CRYPT_GetKey(ctx, peer, 83));
        byte[] a = t.QLT_CRYPT_ECDHKeyAgreement(ctx, mine, 544);
        assertNotNull("ECDH " + t.m_ErrorCode, a);
        assertArrayEquals(a, t.QLT_CRYPT_ECDHKeyAgreement(ctx, theirs, 544));
        for (long k : new long[] {ec, peer, mine, theirs}) assertTrue(t.QLT_CRYPT_DestroyKey(ctx, k));

        long rsa = t.QLT_CRYPT_GenerateKeyPair(ctx, 512);
        assertNotEquals(0, rsa);
        byte[] enc = t.QLT_CRYPT_AsymmEncrypt(ctx, rsa, 33, DATA);
        assertArrayEquals(DATA, t.QLT_CRYPT_AsymmDecrypt(ctx, rsa, 33, enc));
        assertTrue(t.QLT_CRYPT_DestroyKey(ctx, rsa));
    }
}
