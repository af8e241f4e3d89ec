package com.korvel;

import static org.junit.Assert.assertArrayEquals;
import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertNotNull;
import static org.junit.Assert.assertNull;
import static org.junit.Assert.assertTrue;

import java.nio.charset.StandardCharsets;
import java.security.MessageDigest;
import org.junit.Test;

/** The CMS family: signatures checked by openssl cms, envelopes from and for openssl cms. */
public class CmsTest extends ContextFixture {
    private static final byte[] DATA = "CMS content for the Java bindings".getBytes(StandardCharsets.US_ASCII);
    private static final byte[] PW = Fixtures.PASSWORD;

    private void opensslVerifies(String label, byte[] signedData, byte[] detachedContent) throws Exception {
        assertNotNull(label + ": " + t.m_ErrorCode, signedData);
        Fixtures.write("sd.der", signedData);
        if (detachedContent == null) {
            byte[] content = Fixtures.run("openssl", "cms", "-verify", "-binary", "-inform", "DER", "-in",
                                          Fixtures.path("sd.der"), "-noverify");
            assertArrayEquals(label, DATA, content);
        } else {
            Fixtures.write("content.bin", detachedContent);
            Fixtures.run("openssl", "cms", "-verify", "-binary", "-inform", "DER", "-in", Fixtures.path("sd.der"),
                         "-content", Fixtures.path("content.bin"), "-noverify");
        }
    }

    @Test
    public void signedDataVerifiesWithOpenssl() throws Exception {
        byte[] sd = t.QLT_CMS_SignedData(ctx, 1113, 70, PW, Fixtures.USER_DER, Fixtures.USER_KEY_FILE, DATA);
        opensslVerifies("SignedData", sd, null);
        assertArrayEquals(DATA, t.QLT_CMS_VerifySignedData(ctx, sd));
        assertEquals(1, t.QLT_CMS_GetCertCountWithSignedData(ctx, sd));
        assertArrayEquals(Fixtures.USER_DER, t.QLT_CMS_GetCertWithSignedData(ctx, 0, sd));
        t.m_ErrorCode = 0;
        assertNull(t.QLT_CMS_GetCertWithSignedData(ctx, 1, sd));
        assertEquals(1008, t.m_ErrorCode);

        opensslVerifies("SignedData2", t.QLT_CMS_SignedData2(ctx, 1113, 70, 2, PW, Fixtures.USER_DER,
                                                             Fixtures.USER_KEY_FILE, DATA), null);
        byte[] two = t.QLT_CMS_AddSigner(ctx, sd, PW, Fixtures.USER_DER, Fixtures.USER_KEY_FILE);
        opensslVerifies("AddSigner", two, null);
        assertArrayEquals(DATA, t.QLT_CMS_VerifySignedData(ctx, two));
    }

    @Test
    public void detachedSignaturesOverAHash() throws Exception {
        byte[] hash = MessageDigest.getInstance("SHA-256").digest(DATA);
        for (boolean attributes : new boolean[] {true, false}) {
            byte[] sd = t.QLT_CMS_DetachedSignedDataWithHash(ctx, 1113, 0, PW, Fixtures.USER_DER,
                                                             Fixtures.USER_KEY_FILE, 221, hash, attributes);
            opensslVerifies("Detached " + attributes, sd, DATA);
            assertTrue(t.QLT_CMS_VerifySignedDataWithContent(ctx, DATA, sd));
            assertTrue(t.QLT_CMS_VerifySignedDataWithHash(ctx, 221, hash, sd));
        }
    }

    @Test
    public void signaturesMadeOutsideAreWrapped() throws Exception {
        byte[] hash = MessageDigest.getInstance("SHA-256").digest(DATA);
        byte[] attrs = t.QLT_CMS_MakePKCS9AuthAttributes(ctx, hash);
        assertNotNull(attrs);
        byte[] sigOverAttrs = t.QLT_CRYPT_GenSignatureValue(ctx, 1113, PW, Fixtures.USER_DER, Fixtures.USER_KEY_FILE,
                                                            attrs);
        opensslVerifies("WithSignNAuthAttributes", t.QLT_CMS_SignedDataWithSignNAuthAttributes(
            ctx, 1113, 70, true, Fixtures.USER_DER, sigOverAttrs, DATA, attrs), null);

        byte[] sig = t.QLT_CRYPT_GenSignatureValue(ctx, 1113, PW, Fixtures.USER_DER, Fixtures.USER_KEY_FILE, DATA);
        opensslVerifies("WithSign", t.QLT_CMS_SignedDataWithSign(ctx, 1113, 70, Fixtures.USER_DER, sig, DATA), null);
        // Without attributes the attributes argument is not read: null is fine.
        opensslVerifies("WithSignNAuthAttributes false", t.QLT_CMS_SignedDataWithSignNAuthAttributes(
            ctx, 1113, 70, false, Fixtures.USER_DER, sig, DATA, null), null);

        byte[] timed = t.QLT_CMS_MakePKCS9AuthAttributesWithSigningTime(
            ctx, hash, "261215010203".getBytes(StandardCharsets.US_ASCII));
        assertNotNull("WithSigningTime " + t.m_ErrorCode, timed);
    }

    @Test
    public void envelopesFromAndForOpenssl() throws Exception {
        Fixtures.write("data.bin", DATA);
        byte[] fromOpenssl = Fixtures.run("openssl", "cms", "-encrypt", "-binary", "-aes128", "-outform", "DER", "-in",
                                          Fixtures.path("data.bin"), Fixtures.path("km.pem"));
        byte[] opened = t.QLT_CMS_DecEnvelopedData(ctx, PW, Fixtures.KM_DER, Fixtures.USER_KEY_FILE, fromOpenssl);
        assertArrayEquals("DecEnvelopedData " + t.m_ErrorCode, DATA, opened);

        byte[][] made = {t.QLT_CMS_EnvelopedData(ctx, 1032, Fixtures.KM_DER, DATA),
                         t.QLT_CMS_EnvelopedData2(ctx, 1032, 0, Fixtures.KM_DER, DATA)};
        for (byte[] env : made) {
            assertNotNull(env);
            Fixtures.write("env.der", env);
            assertArrayEquals(DATA, Fixtures.run("openssl", "cms", "-decrypt", "-binary", "-inform", "DER", "-in",
                                                 Fixtures.path("env.der"), "-inkey", Fixtures.path("user.key")));
            assertArrayEquals(DATA, t.QLT_CMS_DecEnvelopedData(ctx, PW, Fixtures.KM_DER, Fixtures.USER_KEY_FILE, env));
        }
    }

    @Test
    public void envelopesOpenedInSteps() {
        byte[] env = t.QLT_CMS_EnvelopedData(ctx, 1022, Fixtures.KM_DER, DATA);
        byte[] wrapped = t.QLT_CMS_GetPubEncryptKeyWithEnvelopedData(ctx, env);
        assertArrayEquals(wrapped, t.QLT_CMS_GetPubEncryptKeyWithEnvelopedData2(ctx, env));
        assertEquals(1022, t.m_nSymmEncAlg);
        assertEquals(16, t.m_byteSymmIV.length);
        byte[] cek = t.QLT_CRYPT_AsymmDecryptWithCert(ctx, 31, PW, Fixtures.KM_DER, Fixtures.USER_KEY_FILE, wrapped);
        assertNotNull("AsymmDecryptWithCert " + t.m_ErrorCode, cek);
        assertArrayEquals(DATA, t.QLT_CMS_DecEnvelopedDataWithEncryptKey2(ctx, env, cek));
    }

    @Test
    public void envelopesUnderTheCallersKey() {
        byte[] key = t.QLT_CRYPT_GenerateRandom(ctx, 16);
        byte[] iv = t.QLT_CRYPT_GenerateRandom(ctx, 16);
        // Java order: algorithm, version, certificate, data, key, IV.
        byte[] env = t.QLT_CMS_EnvelopedDataWithEncryptKey2(ctx, 1022, 0, Fixtures.KM_DER, DATA, key, iv);
        assertNotNull("EnvelopedDataWithEncryptKey2 " + t.m_ErrorCode, env);
        assertArrayEquals(DATA, t.QLT_CMS_DecEnvelopedDataWithEncryptKey2(ctx, env, key));

        long keyObj = t.QLT_CRYPT_SetSymmetricKey(ctx, 1022, 25, key, iv);
        // The toolkit takes the cipher from the key object; the int is the version.
        byte[] env2 = t.QLT_CMS_EnvelopedDataWithEncryptKey(ctx, 0, Fixtures.KM_DER, DATA, keyObj);
        assertNotNull("EnvelopedDataWithEncryptKey " + t.m_ErrorCode, env2);
        assertArrayEquals(DATA, t.QLT_CMS_DecEnvelopedDataWithEncryptKey(ctx, env2, keyObj));
        assertTrue(t.QLT_CRYPT_DestroyKey(ctx, keyObj));
    }

    @Test
    public void signedAndEnvelopedAndEncryptedData() {
        byte[] sae = t.QLT_CMS_SignedAndEnvelopedData(ctx, 1113, 1022, Fixtures.KM_DER, PW, Fixtures.USER_DER,
                                                      Fixtures.USER_KEY_FILE, DATA);
        assertNotNull("SignedAndEnvelopedData " + t.m_ErrorCode, sae);
        assertArrayEquals(DATA, t.QLT_CMS_DecSignedAndEnvelopedData(ctx, sae, PW, Fixtures.KM_DER,
                                                                    Fixtures.USER_KEY_FILE));

        byte[] key = t.QLT_CRYPT_GenerateRandom(ctx, 16);
        byte[] enc = t.QLT_CMS_EncryptedData(ctx, 1022, key, DATA);
        assertArrayEquals(DATA, t.QLT_CMS_DecEncryptedData(ctx, key, enc));
        byte[] iv = t.QLT_CRYPT_GenerateRandom(ctx, 16);
        byte[] enc2 = t.QLT_CMS_EncryptedDataWithEncryptKey(ctx, 1022, 0, key, iv, DATA);
        assertNotNull("EncryptedDataWithEncryptKey " + t.m_ErrorCode, enc2);
        assertArrayEquals(DATA, t.QLT_CMS_DecEncryptedData(ctx, key, enc2));
    }
}
