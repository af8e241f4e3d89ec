package com.korvel;

import static org.junit.Assert.assertEquals;

import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.CyclicBarrier;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import org.junit.Test;

/**
 * Run alone in a fresh JVM: eight threads make the library's first calls at
 * once, while its String caches are still empty.
 */
public class FirstCallsTest {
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
                String hex = t.QLT_UTIL_BinToHexString(t.QLT_UTIL_HexStringToBin("0a0B"));
                long ctx = t.QLT_API_InitAPI();
                int random = t.QLT_CRYPT_GenerateRandom(ctx, 16).length;
                boolean finished = t.QLT_API_FinishAPI(ctx);
                return new String(back, StandardCharsets.US_ASCII) + "|" + hex + "|" + random + "|" + finished;
            }));
        }
        for (int i = 0; i < threads; i++) {
            assertEquals("thread " + i + "|0a0b|16|true", results.get(i).get());
        }
        pool.shutdown();
    }
}
