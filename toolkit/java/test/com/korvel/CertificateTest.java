package com.korvel;

import static org.junit.Assert.assertArrayEquals;
import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertNotEquals;
import static org.junit.Assert.assertNotNull;
import static org.junit.Assert.assertNull;
import static org.junit.Assert.assertTrue;

import java.io.ByteArrayInputStream;
import java.nio.charset.StandardCharsets;
import java.security.cert.CertificateFactory;
import java.security.cert.X509Certificate;
import java.time.ZoneOffset;
import java.time.format.DateTimeFormatter;
import java.util.Arrays;
import org.junit.Test;

/** The certificate family, held to java.security.cert.X509Certificate and openssl. */
public class CertificateTest extends ContextFixture {
    private static final DateTimeFormatter SHOWN =
        DateTimeFormatter.ofPattern("yyyy-MM-dd HH:mm:ss").withZone(ZoneOffset.ofHours(9));

    private static X509Certificate parse(byte[] der) throws Exception {
        return (X509Certificate) CertificateFactory.getInstance("X.509")
            .generateCertificate(new ByteArrayInputStream(der));
    }

    private static String utf8(byte[] b) {
        return b == null ? null : new String(b, StandardCharsets.UTF_8);
    }

    /** The value of an extension whose content is an OCTET STRING (key identifiers). */
    private static String keyId(X509Certificate c, String oid, boolean authority) {
        byte[] ext = c.getExtensionValue(oid); // OCTET STRING { extnValue }
        byte[] inner = Arrays.copyOfRange(ext, 2, ext.length);
        // SKI: OCTET STRING keyid; AKI: SEQUENCE { [0] keyid ... }
        int start = authority ? 4 : 2;
        int len = inner[start - 1] & 0xff;
        return Fixtures.hex(Arrays.copyOfRange(inner, start, start + len));
    }

    @Test
    public void gettersAgreeWithX509Certificate() throws Exception {
        X509Certificate user = parse(Fixtures.USER_DER);
        X509Certificate ca = parse(Fixtures.CA_DER);
        long cert = t.QLT_CERT_Init(ctx, Fixtures.USER_DER);
        assertNotEquals("Init " + t.m_ErrorCode, 0, cert);

        assertEquals("V" + user.getVersion(), t.QLT_CERT_GetVersion(ctx, cert));
        assertEquals(user.getSerialNumber().toString(16), t.QLT_CERT_GetSerial(ctx, cert));
        assertTrue(user.getSigAlgName().equalsIgnoreCase(t.QLT_CERT_GetSignatureAlgorithm(ctx, cert)));
        assertEquals(1113, t.QLT_CERT_GetSignatureAlgorithmType(ctx, cert));
        assertEquals("cn=Korvel Test CA,o=Korvel Test,c=KR", utf8(t.QLT_CERT_GetIssuerDN(ctx, cert)));
        assertEquals("cn=" + Fixtures.KOREAN_NAME + ",o=Korvel Test,c=KR", utf8(t.QLT_CERT_GetSubjectDN(ctx, cert)));
        assertEquals(SHOWN.format(user.getNotBefore().toInstant()), t.QLT_CERT_GetCertValidityNotBefore(ctx, cert));
        assertEquals(SHOWN.format(user.getNotAfter().toInstant()), t.QLT_CERT_GetCertValidityNotAfter(ctx, cert));
        assertEquals("RSA(2048bit)", t.QLT_CERT_GetPublicKeyAlgorithm(ctx, cert));
        assertEquals(512, t.QLT_CERT_GetPublicKeyAlgorithmType(ctx, cert));

        byte[] spki = user.getPublicKey().getEncoded();
        byte[] key = t.QLT_CERT_GetPublicKey(ctx, cert);
        assertArrayEquals(Arrays.copyOfRange(spki, spki.length - key.length, spki.length), key);
        assertTrue(Fixtures.hex(key).equalsIgnoreCase(t.QLT_CERT_GetPublicKeyInfo(ctx, cert)));

        String caKeyId = keyId(ca, "2.5.29.14", false);
        assertEquals(keyId(user, "2.5.29.14", false), utf8(t.QLT_CERT_GetSubjectKeyIdentifier(ctx, cert)));
        assertEquals(caKeyId, t.QLT_CERT_GetAuthorityKeyIdentifier(ctx, cert));
        assertTrue(utf8(t.QLT_CERT_GetAuthorityKeyIdentifierInfo(ctx, cert)).contains(caKeyId));
        assertTrue(utf8(t.QLT_CERT_GetSubjectAltName(ctx, cert)).contains("user@korvel.test"));
        assertTrue(utf8(t.QLT_CERT_GetCertPolicy(ctx, cert)).contains("1.2.410.200004.5.2.1.2"));
        assertEquals("http://127.0.0.1:1/ocsp", t.QLT_CERT_GetOCSPAddr(ctx, cert));
        assertTrue(utf8(t.QLT_CERT_GetAuthorityInformationAccess(ctx, cert)).contains("http://127.0.0.1:1/ocsp"));
        assertNotNull(t.QLT_CERT_GetKeyUsage(ctx, cert));
        assertEquals(0, t.QLT_CERT_GetIsCA(ctx, cert));
        assertNull(t.QLT_CERT_GetCRLDP(ctx, cert));
        t.QLT_CERT_GetSubjectAltName_RealName(ctx, cert);
        t.QLT_CERT_GetCertCPS(ctx, cert);
        t.QLT_CERT_GetCertUserNotice(ctx, cert);
        assertTrue(t.QLT_CERT_Finalize(ctx, cert));

        X509Certificate root = parse(Fixtures.PATHLEN2_DER);
        long caObj = t.QLT_CERT_Init(ctx, Fixtures.PATHLEN2_DER);
        assertEquals(1, t.QLT_CERT_GetIsCA(ctx, caObj));
        assertNotNull(t.QLT_CERT_GetBasicConstraints(ctx, caObj));
        assertEquals(2, root.getBasicConstraints());
        assertEquals(root.getBasicConstraints(), t.QLT_CERT_GetPathLength(ctx, caObj));
        assertTrue(t.QLT_CERT_Finalize(ctx, caObj));
    }

    @Test
    public void aCertificateWithoutExtensions() {
        long cert = t.QLT_CERT_Init(ctx, Fixtures.PLAIN_DER);
        t.m_ErrorCode = -1;
        assertNull(t.QLT_CERT_GetAuthorityInformationAccess(ctx, cert));
        assertEquals(0, t.m_ErrorCode);
        t.m_ErrorCode = 0;
        assertEquals(0, t.QLT_CERT_GetPathLength(ctx, cert));
        assertNotEquals(0, t.m_ErrorCode);
        assertTrue(t.QLT_CERT_Finalize(ctx, cert));
    }

    @Test
    public void verificationFollowsTheTrustListAndTheCrl() throws Exception {
        t.m_ErrorCode = 0;
        assertFalse(t.QLT_CERT_VerifyCertificate(ctx, 1201, Fixtures.USER_DER));
        assertNotEquals(0, t.m_ErrorCode);
        assertTrue(t.QLT_CERT_SetTrustRootCACert(ctx, Fixtures.ROOT_DER));
        assertTrue(t.QLT_CERT_SetCACert(ctx, Fixtures.CA_DER));
        boolean verified = t.QLT_CERT_VerifyCertificate(ctx, 1201, Fixtures.USER_DER);
        assertTrue("VerifyCertificate " + t.m_ErrorCode, verified);

        Fixtures.write("crl.cnf", "[ca]\ndefault_ca=d\n[d]\ndatabase=" + Fixtures.path("index.txt")
                + "\ncrlnumber=" + Fixtures.path("crlnumber") + "\ndefault_md=sha256\ndefault_crl_days=30\n");
        Fixtures.write("index.txt", "");
        Fixtures.write("crlnumber", "01\n");
        String[] gencrl = {"openssl", "ca", "-gencrl", "-config", Fixtures.path("crl.cnf"), "-keyfile",
                           Fixtures.path("ca.key"), "-cert", Fixtures.path("ca.pem"), "-out", Fixtures.path("crl.pem")};
        Fixtures.run(gencrl);
        byte[] crl = Fixtures.run("openssl", "crl", "-in", Fixtures.path("crl.pem"), "-outform", "DER");
        boolean notListed = t.QLT_CERT_VerifyCRL(ctx, Fixtures.USER_DER, Fixtures.CA_DER, crl);
        assertTrue("VerifyCRL " + t.m_ErrorCode, notListed);

        Fixtures.run("openssl", "ca", "-config", Fixtures.path("crl.cnf"), "-keyfile", Fixtures.path("ca.key"),
                     "-cert", Fixtures.path("ca.pem"), "-revoke", Fixtures.path("user.pem"));
        Fixtures.run(gencrl);
        byte[] revoked = Fixtures.run("openssl", "crl", "-in", Fixtures.path("crl.pem"), "-outform", "DER");
        assertFalse(t.QLT_CERT_VerifyCRL(ctx, Fixtures.USER_DER, Fixtures.CA_DER, revoked));
        assertEquals(3017, t.m_ErrorCode);
    }

    @Test
    public void verifyEnvironment() {
        t.m_ErrorCode = 0;
        assertFalse(t.QLT_CERT_SetCertVerifyEnvOCSP(ctx, 1, Fixtures.PASSWORD, Fixtures.USER_DER,
                                                    Fixtures.USER_KEY_FILE, "", 80));
        assertEquals(1008, t.m_ErrorCode);
        boolean external = t.QLT_CERT_SetCertVerifyEnvExternal(ctx, 1, "127.0.0.1", 1);
        assertTrue("External " + t.m_ErrorCode, external);
        boolean env = t.QLT_CERT_SetCertVerifyEnv(ctx, 1, Fixtures.path("cache").getBytes(StandardCharsets.UTF_8));
        assertTrue("Env " + t.m_ErrorCode, env);
    }

    @Test
    public void keyFiles() throws Exception {
        assertArrayEquals(Fixtures.USER_RSA_DER,
                          t.QLT_CERT_DecryptPrikey(ctx, Fixtures.PASSWORD, Fixtures.USER_KEY_FILE));
        byte[] newPw = "another".getBytes(StandardCharsets.US_ASCII);
        byte[] changed = t.QLT_CERT_ChangePrikeyPassword(ctx, Fixtures.PASSWORD, newPw, Fixtures.USER_KEY_FILE);
        assertNotNull(changed);
        assertArrayEquals(Fixtures.USER_RSA_DER, t.QLT_CERT_DecryptPrikey(ctx, newPw, changed));
        t.m_ErrorCode = 0;
        assertNull(t.QLT_CERT_DecryptPrikey(ctx, Fixtures.PASSWORD, changed));
        assertEquals(3101, t.m_ErrorCode);

        byte[] info = t.QLT_CERT_PKCS8PrikeyInfo(ctx, Fixtures.PASSWORD, Fixtures.USER_KEY_FILE);
        byte[] expected = Fixtures.run("openssl", "pkcs8", "-topk8", "-nocrypt", "-in", Fixtures.path("user.key"),
                                       "-outform", "DER");
        assertArrayEquals(expected, info);
        byte[] again = t.QLT_CERT_EncPrivateKeyInfo(ctx, 440, newPw, info);
        assertArrayEquals(Fixtures.USER_RSA_DER, t.QLT_CERT_DecryptPrikey(ctx, newPw, again));

        byte[] random = t.QLT_CRYPT_GenerateRandom(ctx, 20);
        byte[] withRandom = t.QLT_CERT_EncryptPrikey(ctx, 440, 2, Fixtures.PASSWORD, Fixtures.USER_RSA_DER, random);
        assertArrayEquals(random, t.QLT_CERT_GetVIDRandomWithPrikey(ctx, Fixtures.PASSWORD, withRandom));
        byte[] infoWithRandom = t.QLT_CERT_PKCS8PrikeyInfo(ctx, Fixtures.PASSWORD, withRandom);
        assertArrayEquals(random, t.QLT_CERT_GetVIDRandomWithPKCS8Prikey(ctx, infoWithRandom));
    }

    @Test
    public void identityChecksFailOnACertificateWithoutVirtualId() {
        t.m_ErrorCode = 0;
        assertFalse(t.QLT_CERT_VerifyVID(ctx, Fixtures.USER_DER, new byte[20], "8001011234567"));
        assertNotEquals(0, t.m_ErrorCode);
        t.m_ErrorCode = 0;
        assertFalse(t.QLT_CERT_VerifyEnvelopeVID(ctx, Fixtures.USER_DER, Fixtures.USER_KEY_FILE, Fixtures.PASSWORD,
                                                 Fixtures.USER_DER, new byte[3], "8001011234567"));
        assertEquals(1008, t.m_ErrorCode);
    }
}
