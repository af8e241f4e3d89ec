package com.korvel;

import static org.junit.Assert.assertArrayEquals;
import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertNotEquals;
import static org.junit.Assert.assertNotNull;
import static org.junit.Assert.assertNull;
import static org.junit.Assert.assertTrue;
import static org.junit.Assume.assumeTrue;

import java.io.File;
import java.net.InetAddress;
import java.net.ServerSocket;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.concurrent.TimeUnit;
import org.junit.After;
import org.junit.Before;
import org.junit.Test;

/**
 * Issue, update and revocation against the test CA of the certificate
 * management engines (fake_ca.py serve) on 127.0.0.1. Until the CMP driver
 * is built the QLT_CMP_ functions answer 1002 and these tests are skipped.
 */
public class CmpTest extends ContextFixture {
    private static final String CODE = "abc";
    private static final String REFERENCE = "ref123";
    private static final byte[] PW = Fixtures.PASSWORD;
    private static final int SEED = 440;

    private Path work;
    private Process ca;
    private int port;

    private static int freePort() throws Exception {
        try (ServerSocket s = new ServerSocket(0, 1, InetAddress.getLoopbackAddress())) {
            return s.getLocalPort();
        }
    }

    @Before
    public void startCa() throws Exception {
        t.m_ErrorCode = 0;
        t.QLT_CMP_RevokeCertificate(ctx, "127.0.0.1", freePort(), PW, Fixtures.USER_DER, Fixtures.USER_KEY_FILE,
                                    null, 1);
        if (t.m_ErrorCode == 1002) {
            System.out.println("CmpTest skipped: the CMP driver is not built yet (QLT_CMP_ functions answer 1002)");
        }
        assumeTrue("the CMP driver is not built yet: QLT_CMP_ functions answer 1002", t.m_ErrorCode != 1002);

        work = Files.createTempDirectory(Fixtures.DIR, "ca");
        String script = Fixtures.sourcePath("toolkit/src/rfc2510/testdata/fake_ca.py");
        Fixtures.run(Fixtures.python(), script, "keys", work.toString(), "rsa");
        Fixtures.run(Fixtures.python(), script, "p8", work.toString(), new String(PW, StandardCharsets.US_ASCII));
        ca = new ProcessBuilder(Fixtures.python(), script, "serve", work.toString(), "code=" + CODE,
                                "policy=key_size=2048$algorithm=sha256WithRSAEncryption$km_key_gen=user", "km=1")
                 .redirectErrorStream(true)
                 .redirectOutput(work.resolve("ca.log").toFile())
                 .start();
        Path portFile = work.resolve("port");
        for (int i = 0; i < 200 && !Files.exists(portFile); i++) Thread.sleep(50);
        port = Integer.parseInt(new String(Files.readAllBytes(portFile), StandardCharsets.US_ASCII).trim());
    }

    @After
    public void stopCa() throws Exception {
        if (ca != null) {
            ca.destroy();
            ca.waitFor(10, TimeUnit.SECONDS);
        }
    }

    private byte[] file(String name) throws Exception {
        return Files.readAllBytes(work.resolve(name));
    }

    @Test
    public void issueDeliversBothPairs() throws Exception {
        boolean issued = t.QLT_CMP_IssueCertificate(ctx, "127.0.0.1", port, REFERENCE, CODE, SEED, PW);
        assertTrue("IssueCertificate " + t.m_ErrorCode, issued);
        assertEquals(15, t.m_RetCertFlag);
        assertNotNull(t.m_byteSignCert);
        assertArrayEquals(file("km.der"), t.m_byteKMCert);
        assertNotNull(t.QLT_CERT_DecryptPrikey(ctx, PW, t.m_byteSignEncPrikey));
        assertNotNull(t.QLT_CERT_DecryptPrikey(ctx, PW, t.m_byteKMEncPrikey));
    }

    @Test
    public void issueInTwoStepsIsConfirmedOnce() throws Exception {
        long session = t.QLT_CMP_IssueCertificate_NoConf(ctx, "127.0.0.1", port, REFERENCE, CODE, 0, SEED, PW);
        assertNotEquals("IssueCertificate_NoConf " + t.m_ErrorCode, 0, session);
        assertTrue(t.QLT_CMP_IssueCertificate_SendConf(ctx, session));
        t.m_ErrorCode = 0;
        assertFalse(t.QLT_CMP_IssueCertificate_SendConf(ctx, session));
        assertEquals(1008, t.m_ErrorCode);
        String log = new String(file("log"), StandardCharsets.UTF_8);
        assertTrue(log, log.contains("recv body=19"));
    }

    @Test
    public void updateInModeKeyManagementWritesOnlyTheKeyManagementPair() throws Exception {
        byte[] cert = file("user.der");
        byte[] key = file("user.p8");
        t.m_byteSignCert = new byte[] {1};
        long session = t.QLT_CMP_UpdateCertificate_NoConf(ctx, "127.0.0.1", port, 2003, PW, cert, key);
        assertNotEquals("UpdateCertificate_NoConf " + t.m_ErrorCode, 0, session);
        assertEquals(15, t.m_RetCertFlag);
        assertNull(t.m_byteSignCert);
        assertNull(t.m_byteSignEncPrikey);
        assertNotNull(t.m_byteKMCert);
        assertTrue(t.QLT_CMP_UpdateCertificate_SendConf(ctx, session));
        boolean updated = t.QLT_CMP_UpdateCertificate(ctx, "127.0.0.1", port, PW, cert, key);
        assertTrue("UpdateCertificate " + t.m_ErrorCode, updated);
    }

    @Test
    public void revocation() throws Exception {
        // The revocation answer counts only under a CA the caller trusts.
        assertTrue(t.QLT_CERT_SetTrustRootCACert(ctx, file("ca.der")));
        boolean revoked = t.QLT_CMP_RevokeCertificate(ctx, "127.0.0.1", port, PW, file("user.der"), file("user.p8"),
                                                      null, 1);
        assertTrue("RevokeCertificate " + t.m_ErrorCode, revoked);
        assertTrue(new File(work.toFile(), "recv_1.der").exists());
    }
}
