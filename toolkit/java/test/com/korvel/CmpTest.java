package com.korvel;

import static org.junit.Assert.assertArrayEquals;
import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertNotEquals;
import static org.junit.Assert.assertNotNull;
import static org.junit.Assert.assertNull;
import static org.junit.Assert.assertTrue;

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
 * management engines (fake_ca.py serve) on 127.0.0.1.
 */
public class CmpTest extends ContextFixture {
    private static final String CODE = "abc";
    private static final String REFERENCE = "ref123";
    private static final byte[] PW = Fixtures.PASSWORD;
    private static final int SEED = 440;
    private static final String POLICY = "policy=key_size=2048$algorithm=sha256WithRSAEncryption$km_key_gen=user";

    private Path work;
    private Process ca;
    private int port;

    private static int freePort() throws Exception {
        try (ServerSocket s = new ServerSocket(0, 1, InetAddress.getLoopbackAddress())) {
            return s.getLocalPort();
        }
    }

    /**
     * The CMP functions must be there: a library whose QLT_CMP_ functions
     * answer 1002 fails every test here rather than have them skipped,
     * which the runner would report as passed.
     */
    @Before
    public void driverPresent() throws Exception {
        t.m_ErrorCode = 0;
        t.QLT_CMP_RevokeCertificate(ctx, "127.0.0.1", freePort(), PW, Fixtures.USER_DER, Fixtures.USER_KEY_FILE,
                                    null, 1);
        assertNotEquals("the QLT_CMP_ functions answer 1002 (not built)", 1002, t.m_ErrorCode);
    }

    /** Keys made by fake_ca.py (keys or updkeys), then its TCP peer with those options. */
    private void startCa(String[] keys, String... options) throws Exception {
        work = Files.createTempDirectory(Fixtures.DIR, "ca");
        String script = Fixtures.sourcePath("toolkit/src/rfc2510/testdata/fake_ca.py");
        String[] make = new String[keys.length + 3];
        make[0] = Fixtures.python();
        make[1] = script;
        make[2] = keys[0];
        make[3] = work.toString();
        System.arraycopy(keys, 1, make, 4, keys.length - 1);
        Fixtures.run(make);
        String[] serve = new String[options.length + 4];
        serve[0] = Fixtures.python();
        serve[1] = script;
        serve[2] = "serve";
        serve[3] = work.toString();
        System.arraycopy(options, 0, serve, 4, options.length);
        ca = new ProcessBuilder(serve).redirectErrorStream(true).redirectOutput(work.resolve("ca.log").toFile())
                 .start();
        Path portFile = work.resolve("port");
        for (int i = 0; i < 200 && !Files.exists(portFile); i++) Thread.sleep(50);
        port = Integer.parseInt(new String(Files.readAllBytes(portFile), StandardCharsets.US_ASCII).trim());
    }

    private void startIssuingCa() throws Exception {
        startCa(new String[] {"keys", "rsa"}, "code=" + CODE, POLICY, "km=1");
        Fixtures.run(Fixtures.python(), Fixtures.sourcePath("toolkit/src/rfc2510/testdata/fake_ca.py"), "p8",
                     work.toString(), new String(PW, StandardCharsets.US_ASCII));
    }

    /** The peer's log once it holds the text, or after 20 seconds. */
    private String logWith(String text) throws Exception {
        String log = "";
        for (int i = 0; i < 400 && !log.contains(text); i++) {
            Thread.sleep(50);
            log = new String(file("log"), StandardCharsets.UTF_8);
        }
        return log;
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
        startIssuingCa();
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
        startIssuingCa();
        long session = t.QLT_CMP_IssueCertificate_NoConf(ctx, "127.0.0.1", port, REFERENCE, CODE, 0, SEED, PW);
        assertNotEquals("IssueCertificate_NoConf " + t.m_ErrorCode, 0, session);
        assertTrue(t.QLT_CMP_IssueCertificate_SendConf(ctx, session));
        t.m_ErrorCode = 0;
        assertFalse(t.QLT_CMP_IssueCertificate_SendConf(ctx, session));
        assertEquals(1008, t.m_ErrorCode);
        String log = logWith("recv body=19");
        assertTrue(log, log.contains("recv body=19"));
    }

    @Test
    public void updateInModeKeyManagementWritesOnlyTheKeyManagementPair() throws Exception {
        startCa(new String[] {"updkeys", "rsa2048-sha256"}, "flow=update", POLICY, "km=1");
        assertTrue(t.QLT_CERT_SetTrustRootCACert(ctx, file("ca.der")));
        byte[] cert = file("user.der");
        byte[] key = t.QLT_CERT_EncryptPrikey(ctx, SEED, 2, PW, file("user.key"), null);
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
        startIssuingCa();
        // The revocation answer counts only under a CA the caller trusts.
        assertTrue(t.QLT_CERT_SetTrustRootCACert(ctx, file("ca.der")));
        boolean revoked = t.QLT_CMP_RevokeCertificate(ctx, "127.0.0.1", port, PW, file("user.der"), file("user.p8"),
                                                      null, 1);
        assertTrue("RevokeCertificate " + t.m_ErrorCode, revoked);
        assertTrue(new File(work.toFile(), "recv_1.der").exists());
    }
}
