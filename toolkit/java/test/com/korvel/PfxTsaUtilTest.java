package com.korvel;

import static org.junit.Assert.assertArrayEquals;
import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertNotEquals;
import static org.junit.Assert.assertNotNull;
import static org.junit.Assert.assertNull;
import static org.junit.Assert.assertTrue;

import java.io.File;
import java.io.BufferedReader;
import java.io.InputStreamReader;
import java.lang.reflect.Method;
import java.net.InetAddress;
import java.net.ServerSocket;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.security.MessageDigest;
import java.util.Base64;
import java.util.concurrent.TimeUnit;
import javax.crypto.SecretKeyFactory;
import javax.crypto.spec.PBEKeySpec;
import org.junit.Test;

/** PFX files, key derivation, time stamps, the CMP step methods and the utilities. */
public class PfxTsaUtilTest extends ContextFixture {
    private static final byte[] DATA = "time-stamped content".getBytes(StandardCharsets.US_ASCII);
    private static final byte[] PFX_PW = "pfx-pass".getBytes(StandardCharsets.US_ASCII);

    @Test
    public void pfxDeliversTheSignPairAloneOrWithTheKeyManagementPair() {
        byte[] signOnly = t.QLT_PKCS12_MakePFX(ctx, 0, 1, PFX_PW, Fixtures.PASSWORD, Fixtures.USER_DER,
                                               Fixtures.USER_KEY_FILE, null, null);
        assertNotNull("MakePFX " + t.m_ErrorCode, signOnly);
        byte[] keep = {9};
        t.m_byteKMCert = keep;
        t.m_byteKMEncPrikey = keep;
        boolean read = t.QLT_PKCS12_GetCertWithPFX(ctx, PFX_PW, Fixtures.PASSWORD, signOnly);
        assertTrue("GetCertWithPFX " + t.m_ErrorCode, read);
        assertEquals(3, t.m_RetCertFlag);
        assertArrayEquals(Fixtures.USER_DER, t.m_byteSignCert);
        assertArrayEquals(Fixtures.USER_RSA_DER,
                          t.QLT_CERT_DecryptPrikey(ctx, Fixtures.PASSWORD, t.m_byteSignEncPrikey));
        assertTrue(keep == t.m_byteKMCert && keep == t.m_byteKMEncPrikey);

        byte[] both = t.QLT_PKCS12_MakePFX(ctx, 0, 1, PFX_PW, Fixtures.PASSWORD, Fixtures.USER_DER,
                                           Fixtures.USER_KEY_FILE, Fixtures.KM_DER, Fixtures.USER_KEY_FILE);
        assertNotNull("MakePFX " + t.m_ErrorCode, both);
        read = t.QLT_PKCS12_GetCertWithPFX(ctx, PFX_PW, Fixtures.PASSWORD, both);
        assertTrue("GetCertWithPFX " + t.m_ErrorCode, read);
        assertEquals(15, t.m_RetCertFlag);
        assertArrayEquals(Fixtures.KM_DER, t.m_byteKMCert);
        assertArrayEquals(Fixtures.USER_RSA_DER, t.QLT_CERT_DecryptPrikey(ctx, Fixtures.PASSWORD, t.m_byteKMEncPrikey));

        t.m_ErrorCode = 0;
        t.m_RetCertFlag = 0;
        assertFalse(t.QLT_PKCS12_GetCertWithPFX(ctx, "wrong".getBytes(StandardCharsets.US_ASCII), Fixtures.PASSWORD,
                                                both));
        assertNotEquals(0, t.m_ErrorCode);
        assertEquals(0, t.m_RetCertFlag);
    }

    @Test
    public void pfxWithEncryptedKeyFilesTakesThePfxFirstInC() {
        byte[] pfx =
            t.QLT_PKCS12_MakePFX_ENCPKCS8(ctx, 0, PFX_PW, Fixtures.USER_DER, Fixtures.USER_KEY_FILE, null, null);
        assertNotNull("MakePFX_ENCPKCS8 " + t.m_ErrorCode, pfx);
        boolean read = t.QLT_PKCS12_GetCertWithPFX_ENCPKCS8(ctx, PFX_PW, pfx);
        assertTrue("GetCertWithPFX_ENCPKCS8 " + t.m_ErrorCode, read);
        assertEquals(3, t.m_RetCertFlag);
        assertArrayEquals(Fixtures.USER_DER, t.m_byteSignCert);
        assertArrayEquals(Fixtures.USER_KEY_FILE, t.m_byteSignEncPrikey);

        t.m_ErrorCode = 0;
        assertNull(t.QLT_PKCS12_MakePFX_ZELT(ctx, 1, 2, DATA, DATA));
        assertEquals(1002, t.m_ErrorCode);
    }

    @Test
    public void pbkdfAgreesWithSecretKeyFactory() throws Exception {
        byte[] salt = "saltsalt".getBytes(StandardCharsets.US_ASCII);
        Object[][] rows = {{62, "PBKDF2WithHmacSHA1"}, {63, "PBKDF2WithHmacSHA256"}};
        for (Object[] row : rows) {
            byte[] expected = SecretKeyFactory.getInstance((String) row[1])
                                  .generateSecret(new PBEKeySpec("password".toCharArray(), salt, 1000, 256))
                                  .getEncoded();
            byte[] key = t.QLT_PKCS5_PBKDF(ctx, (Integer) row[0], "password".getBytes(StandardCharsets.US_ASCII), salt,
                                           1000, 32);
            assertArrayEquals(row[1].toString(), expected, key);
        }
        t.m_ErrorCode = 0;
        assertNull(t.QLT_PKCS5_PBKDF(ctx, 63, "password".getBytes(StandardCharsets.US_ASCII), salt, 1000, 0));
        assertEquals(1008, t.m_ErrorCode);
    }

    @Test
    public void cmpStepMethodsDoNothing() throws Exception {
        t.m_ErrorCode = -5;
        int steps = 0;
        for (Method m : jqltoolkit.class.getDeclaredMethods()) {
            String n = m.getName();
            if (!n.startsWith("QLT_CMP_Issue_") && !n.startsWith("QLT_CMP_Update_") && !n.startsWith("QLT_CMP_Revoke_"))
                continue;
            steps++;
            assertEquals(n, 0, m.invoke(t, ctx));
        }
        assertEquals(17, steps);
        assertEquals(-5, t.m_ErrorCode);
        assertFalse(t.QLT_CMP_IssueCertificate_SendConf(0, 12345));
        assertFalse(t.QLT_CMP_UpdateCertificate_SendConf(0, 12345));
        assertEquals(-5, t.m_ErrorCode);
    }

    @Test
    public void base64AndHexAgreeWithJava() {
        for (int n = 1; n < 40; n += 3) {
            byte[] data = new byte[n];
            for (int i = 0; i < n; i++) data[i] = (byte) (i * 37 + n);
            String b64 = Base64.getEncoder().encodeToString(data);
            assertEquals(b64, t.QLT_UTIL_Base64Encode(data));
            assertArrayEquals(data, t.QLT_UTIL_Base64Decode(b64));
            assertEquals(Fixtures.hex(data), t.QLT_UTIL_BinToHexString(data));
            assertArrayEquals(data, t.QLT_UTIL_HexStringToBin(Fixtures.hex(data).toUpperCase()));
        }
    }

    @Test
    public void filesAreWrittenReadAndRemoved() throws Exception {
        String path = Fixtures.path("util.bin");
        assertTrue(t.QLT_UTIL_WriteFile(path, DATA));
        assertArrayEquals(DATA, t.QLT_UTIL_ReadFile(path));
        assertTrue(t.QLT_UTIL_RemoveFile(path));
        assertFalse(new File(path).exists());
        assertTrue(t.QLT_UTIL_RemoveFile(path));
        t.m_ErrorCode = 0;
        assertNull(t.QLT_UTIL_ReadFile(path));
        assertEquals(3216, t.m_ErrorCode);
        Path folder = Files.createTempDirectory(Fixtures.DIR, "folder");
        Files.write(folder.resolve("inside"), DATA);
        t.m_ErrorCode = 0;
        assertFalse(t.QLT_UTIL_RemoveFile(folder.toString()));
        assertEquals(3216, t.m_ErrorCode);
    }

    @Test
    public void downloadsOverHttpAndAsksTheDirectory() throws Exception {
        byte[] body = "downloaded body".getBytes(StandardCharsets.US_ASCII);
        // The download tests' HTTP peer; /ok answers 1,000 bytes of a known pattern.
        byte[] expected = new byte[1000];
        for (int i = 0; i < expected.length; i++) expected[i] = (byte) (i * 7 + 3);
        Process peer = new ProcessBuilder(Fixtures.python(),
                                          Fixtures.sourcePath("toolkit/src/util/testdata/http_responder.py"))
                           .redirectError(ProcessBuilder.Redirect.DISCARD)
                           .start();
        try {
            BufferedReader lines = new BufferedReader(new InputStreamReader(peer.getInputStream(),
                                                                            StandardCharsets.US_ASCII));
            int port = Integer.parseInt(lines.readLine().trim());
            byte[] got = t.QLT_UTIL_HPPTDownloadFile("http://127.0.0.1:" + port + "/ok");
            assertArrayEquals("download " + t.m_ErrorCode, expected, got);
        } finally {
            peer.destroy();
            peer.waitFor(10, TimeUnit.SECONDS);
        }
        int closed;
        try (ServerSocket s = new ServerSocket(0, 1, InetAddress.getLoopbackAddress())) {
            closed = s.getLocalPort();
        }
        t.m_ErrorCode = 0;
        assertNull(t.QLT_UTIL_GetDataFromLDAP("127.0.0.1", closed, 93, "cn=nobody,c=KR"));
        assertNotEquals(0, t.m_ErrorCode);
    }

    /** The time-stamp client's test peer, answering with openssl ts as the test TSA (issued by the test CA). */
    private static final class TsaPeer implements AutoCloseable {
        final Process process;
        final int port;

        TsaPeer() throws Exception {
            Path work = Files.createTempDirectory(Fixtures.DIR, "tsa");
            String data = Fixtures.sourcePath("toolkit/src/rfc3161/testdata") + File.separator;
            Files.write(work.resolve("serial"), "0102030405060708\n".getBytes(StandardCharsets.US_ASCII));
            String cnf = "[ tsa ]\ndefault_tsa = full\n[ full ]\nserial = " + work.resolve("serial") + "\n"
                + "crypto_device = builtin\nsigner_cert = " + Fixtures.path("tsa.pem") + "\ncerts = "
                + Fixtures.path("chain.pem") + "\nsigner_key = " + Fixtures.path("user.key")
                + "\nsigner_digest = sha256\ndefault_policy = 1.2.3.4.1\n"
                + "digests = sha1, sha256, sha384, sha512\ness_cert_id_alg = sha256\ness_cert_id_chain = no\n"
                + "ordering = yes\ntsa_name = yes\n";
            Files.write(work.resolve("tsa.cnf"), cnf.getBytes(StandardCharsets.US_ASCII));
            process = new ProcessBuilder(Fixtures.python(), data + "tsa_peer.py", "granted", work.toString(),
                                         work.resolve("tsa.cnf").toString(), Fixtures.path("chain.pem"),
                                         Fixtures.path("tsa.pem"), Fixtures.path("user.key"))
                          .redirectErrorStream(true)
                          .redirectOutput(work.resolve("peer.log").toFile())
                          .start();
            Path portFile = work.resolve("port");
            for (int i = 0; i < 200 && !(Files.exists(portFile) && Files.size(portFile) > 0); i++) Thread.sleep(50);
            port = Integer.parseInt(new String(Files.readAllBytes(portFile), StandardCharsets.US_ASCII).trim());
        }

        @Override
        public void close() throws Exception {
            process.destroy();
            process.waitFor(10, TimeUnit.SECONDS);
        }
    }

    @Test
    public void timeStampsFromThePeerWithTheirTokenFields() throws Exception {
        byte[] hash = MessageDigest.getInstance("SHA-256").digest(DATA);
        // The token's signer (issued by the test CA) must chain to a trust root of the context.
        assertTrue(t.QLT_CERT_SetTrustRootCACert(ctx, Fixtures.ROOT_DER));
        assertTrue(t.QLT_CERT_SetCACert(ctx, Fixtures.CA_DER));
        try (TsaPeer peer = new TsaPeer()) {
            t.m_nTSAFlag = 0;
            byte[] token = t.QLT_TSA_RequestTimeStamp(ctx, 221, "127.0.0.1", peer.port, Fixtures.USER_DER, DATA);
            assertNotNull("RequestTimeStamp " + t.m_ErrorCode, token);
            assertEquals(1, t.m_nTSAFlag);
            assertEquals(Base64.getEncoder().encodeToString(token),
                         new String(t.m_byteB64StrTSAToken, StandardCharsets.US_ASCII));
            boolean verified = t.QLT_TSA_VerifyTimeStampToken(ctx, DATA, token);
            assertTrue("VerifyTimeStampToken " + t.m_ErrorCode, verified);

            assertTrue(t.QLT_TSA_GetTimeStampTokenInfo(ctx, token));
            // openssl ts answers with the serial after the one in its file: the low 32 bits of 0x...0709.
            assertEquals(0x05060709, t.m_nTSAToken_SerialNumber);
            assertEquals("1.2.3.4.1", new String(t.m_byteTSAToken_PolicyOid, StandardCharsets.US_ASCII));
            assertEquals("SHA256", new String(t.m_byteTSAToken_HashAlgName, StandardCharsets.US_ASCII));
            assertEquals(Fixtures.hex(hash), new String(t.m_byteTSAToken_HashValue, StandardCharsets.US_ASCII));
            assertNotNull(t.m_byteTSAToken_GenTime);
            assertTrue(new String(t.m_byteTSAToken_TSAName, StandardCharsets.UTF_8).contains("Korvel Test TSA"));

            byte[] token2 = t.QLT_TSA_RequestTimeStampWithHash(ctx, "127.0.0.1", peer.port, Fixtures.USER_DER, hash);
            assertNotNull("RequestTimeStampWithHash " + t.m_ErrorCode, token2);
            assertEquals(Base64.getEncoder().encodeToString(token2),
                         new String(t.m_byteB64StrTSAToken, StandardCharsets.US_ASCII));
            verified = t.QLT_TSA_VerifyTimeStampTokenWithHash(ctx, hash, token2);
            assertTrue("VerifyTimeStampTokenWithHash " + t.m_ErrorCode, verified);
        }

        byte[] policy = t.m_byteTSAToken_PolicyOid;
        t.m_ErrorCode = 0;
        assertFalse(t.QLT_TSA_GetTimeStampTokenInfo(ctx, DATA));
        assertNotEquals(0, t.m_ErrorCode);
        assertTrue(policy == t.m_byteTSAToken_PolicyOid);
    }
}
