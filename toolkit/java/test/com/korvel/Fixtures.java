package com.korvel;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertNotNull;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.Arrays;
import java.util.Comparator;

/**
 * What the binding tests share: certificates and keys made by the openssl
 * command line (a root, a CA below it and a user with a Korean common
 * name), the user's key as a toolkit key file, and helpers to run tools.
 */
final class Fixtures {
    static final byte[] PASSWORD = "pw1234!".getBytes(StandardCharsets.US_ASCII);
    static final String KOREAN_NAME = "\uD64D\uAE38\uB3D9"; // Hong Gildong

    static final Path DIR;
    static final byte[] ROOT_DER;
    static final byte[] PATHLEN2_DER; // a CA certificate with path length 2
    static final byte[] CA_DER; // issued by the root, issues the user's certificates
    static final byte[] USER_DER;
    static final byte[] KM_DER; // the same key for key management (keyEncipherment)
    static final byte[] PLAIN_DER; // no extensions at all
    static final byte[] USER_RSA_DER; // RSAPrivateKey
    static final byte[] USER_KEY_FILE; // the toolkit's encrypted key file under PASSWORD

    static {
        try {
            DIR = Files.createTempDirectory("jqltoolkit");
            Runtime.getRuntime().addShutdownHook(new Thread(Fixtures::removeDir));
            write("root.cnf", "[req]\nprompt=no\ndistinguished_name=dn\nx509_extensions=ext\n"
                    + "[dn]\nC=KR\nO=Korvel Test\nCN=Korvel Test Root\n"
                    + "[ext]\nbasicConstraints=critical,CA:true\nkeyUsage=critical,keyCertSign,cRLSign\n"
                    + "subjectKeyIdentifier=hash\n");
            run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", path("root.key"), "-out",
                path("root.pem"), "-days", "365", "-config", path("root.cnf"), "-set_serial", "0x0a0a");
            write("ca.cnf", "[req]\nprompt=no\ndistinguished_name=dn\n[dn]\nC=KR\nO=Korvel Test\nCN=Korvel Test CA\n");
            write("ca.ext", "basicConstraints=critical,CA:true,pathlen:0\nkeyUsage=critical,keyCertSign,cRLSign\n"
                    + "subjectKeyIdentifier=hash\nauthorityKeyIdentifier=keyid,issuer:always\n");
            run("openssl", "req", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout", path("ca.key"), "-out",
                path("ca.csr"), "-config", path("ca.cnf"));
            run("openssl", "x509", "-req", "-in", path("ca.csr"), "-CA", path("root.pem"), "-CAkey", path("root.key"),
                "-set_serial", "0x0a0b", "-days", "365", "-extfile", path("ca.ext"), "-out", path("ca.pem"));
            write("user.cnf", "[req]\nprompt=no\nutf8=yes\nstring_mask=utf8only\ndistinguished_name=dn\n"
                    + "[dn]\nC=KR\nO=Korvel Test\nCN=" + KOREAN_NAME + "\n");
            write("user.ext", "basicConstraints=CA:false\n"
                    + "keyUsage=critical,digitalSignature,nonRepudiation\n"
                    + "subjectKeyIdentifier=hash\nauthorityKeyIdentifier=keyid,issuer:always\n"
                    + "subjectAltName=email:user@korvel.test\n"
                    + "certificatePolicies=1.2.410.200004.5.2.1.2\n"
                    + "authorityInfoAccess=OCSP;URI:http://127.0.0.1:1/ocsp\n");
            write("km.ext", "basicConstraints=CA:false\nkeyUsage=critical,keyEncipherment\n"
                    + "subjectKeyIdentifier=hash\nauthorityKeyIdentifier=keyid,issuer:always\n");
            run("openssl", "req", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout", path("user.key"), "-out",
                path("user.csr"), "-config", path("user.cnf"));
            run("openssl", "x509", "-req", "-in", path("user.csr"), "-CA", path("ca.pem"), "-CAkey", path("ca.key"),
                "-set_serial", "0x1234abcd", "-days", "365", "-extfile", path("user.ext"), "-out", path("user.pem"));
            run("openssl", "x509", "-req", "-in", path("user.csr"), "-CA", path("ca.pem"), "-CAkey", path("ca.key"),
                "-set_serial", "0x1234abce", "-days", "365", "-extfile", path("km.ext"), "-out", path("km.pem"));
            write("tsa.ext", "basicConstraints=CA:false\nkeyUsage=critical,digitalSignature,nonRepudiation\n"
                    + "extendedKeyUsage=critical,timeStamping\nsubjectKeyIdentifier=hash\n"
                    + "authorityKeyIdentifier=keyid,issuer:always\n");
            write("tsa.cnf",
                  "[req]\nprompt=no\ndistinguished_name=dn\n[dn]\nC=KR\nO=Korvel Test\nCN=Korvel Test TSA\n");
            run("openssl", "req", "-new", "-key", path("user.key"), "-out", path("tsa.csr"), "-config",
                path("tsa.cnf"));
            run("openssl", "x509", "-req", "-in", path("tsa.csr"), "-CA", path("ca.pem"), "-CAkey", path("ca.key"),
                "-set_serial", "0x2001", "-days", "365", "-extfile", path("tsa.ext"), "-out", path("tsa.pem"));
            Files.write(DIR.resolve("chain.pem"), concat(read("ca.pem"), read("root.pem")));
            write("plain.cnf", "[req]\nprompt=no\ndistinguished_name=dn\n[dn]\nCN=Plain\n");
            run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", path("plain.key"), "-out",
                path("plain.pem"), "-days", "30", "-config", path("plain.cnf"), "-set_serial", "7");
            ROOT_DER = run("openssl", "x509", "-in", path("root.pem"), "-outform", "DER");
            write("pathlen.cnf", "[req]\nprompt=no\ndistinguished_name=dn\nx509_extensions=ext\n"
                    + "[dn]\nCN=Path Length Two\n[ext]\nbasicConstraints=critical,CA:true,pathlen:2\n");
            PATHLEN2_DER = run("openssl", "req", "-x509", "-key", path("plain.key"), "-days", "30", "-config",
                               path("pathlen.cnf"), "-outform", "DER");
            CA_DER = run("openssl", "x509", "-in", path("ca.pem"), "-outform", "DER");
            USER_DER = run("openssl", "x509", "-in", path("user.pem"), "-outform", "DER");
            KM_DER = run("openssl", "x509", "-in", path("km.pem"), "-outform", "DER");
            PLAIN_DER = run("openssl", "x509", "-in", path("plain.pem"), "-outform", "DER");
            USER_RSA_DER = run("openssl", "rsa", "-in", path("user.key"), "-traditional", "-outform", "DER");
            run("openssl", "x509", "-in", path("user.pem"), "-pubkey", "-noout", "-out", path("user.pub"));

            jqltoolkit t = new jqltoolkit();
            long ctx = t.QLT_API_InitAPI();
            USER_KEY_FILE = t.QLT_CERT_EncryptPrikey(ctx, 440, 2, PASSWORD, USER_RSA_DER, null);
            assertNotNull("key file: " + t.m_ErrorCode, USER_KEY_FILE);
            t.QLT_API_FinishAPI(ctx);
        } catch (IOException e) {
            throw new ExceptionInInitializerError(e);
        }
    }

    private Fixtures() {}

    static String path(String name) {
        return DIR.resolve(name).toString();
    }

    static void write(String name, String text) throws IOException {
        Files.write(DIR.resolve(name), text.getBytes(StandardCharsets.UTF_8));
    }

    static void write(String name, byte[] data) throws IOException {
        Files.write(DIR.resolve(name), data);
    }

    static byte[] read(String name) throws IOException {
        return Files.readAllBytes(DIR.resolve(name));
    }

    static String sourcePath(String relative) {
        String root = System.getenv("QUELLON_SOURCE_DIR");
        assertNotNull("QUELLON_SOURCE_DIR", root);
        return Paths.get(root, relative).toString();
    }

    static String python() {
        String p = System.getenv("QUELLON_PYTHON");
        return p != null ? p : "/usr/bin/python3";
    }

    /** Runs a tool; its standard output, or an assertion error with its messages. */
    static byte[] run(String... command) throws IOException {
        Result r = runStatus(command);
        assertEquals(Arrays.toString(command) + ": " + new String(r.err, StandardCharsets.UTF_8), 0, r.status);
        return r.out;
    }

    static final class Result {
        int status;
        byte[] out;
        byte[] err;
    }

    static Result runStatus(String... command) throws IOException {
        Process p = new ProcessBuilder(command).directory(DIR.toFile()).start();
        p.getOutputStream().close();
        ByteArrayOutputStream err = new ByteArrayOutputStream();
        // Not a lambda: the static initializer runs tools, and a lambda's body
        // is a method of this class that another thread could not enter
        // before the initializer ends.
        Thread errReader = new Thread(new Drain(p.getErrorStream(), err));
        errReader.start();
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        new Drain(p.getInputStream(), out).run();
        Result r = new Result();
        try {
            errReader.join();
            r.status = p.waitFor();
        } catch (InterruptedException e) {
            p.destroy();
            throw new IOException(e);
        }
        r.out = out.toByteArray();
        r.err = err.toByteArray();
        return r;
    }

    private static final class Drain implements Runnable {
        private final InputStream in;
        private final ByteArrayOutputStream out;

        Drain(InputStream in, ByteArrayOutputStream out) {
            this.in = in;
            this.out = out;
        }

        @Override
        public void run() {
            byte[] buf = new byte[8192];
            try {
                for (int n; (n = in.read(buf)) > 0;) out.write(buf, 0, n);
            } catch (IOException e) {
                // the tool ended; what was read stays
            }
        }
    }

    static byte[] concat(byte[] a, byte[] b) {
        byte[] r = Arrays.copyOf(a, a.length + b.length);
        System.arraycopy(b, 0, r, a.length, b.length);
        return r;
    }

    static String hex(byte[] data) {
        StringBuilder sb = new StringBuilder();
        for (byte b : data) sb.append(String.format("%02x", b & 0xff));
        return sb.toString();
    }

    private static void removeDir() {
        try (var walk = Files.walk(DIR)) {
            walk.sorted(Comparator.reverseOrder()).forEach(p -> p.toFile().delete());
        } catch (IOException e) {
            // a temporary folder left behind is harmless
        }
    }
}
