package com.korvel;

import static org.junit.Assert.assertNotEquals;

import org.junit.After;
import org.junit.Before;

/** A binding object and a fresh toolkit context for each test, released after it. */
abstract class ContextFixture {
    protected jqltoolkit t;
    protected long ctx;

    @Before
    public void openContext() {
        t = new jqltoolkit();
        ctx = t.QLT_API_InitAPI();
        assertNotEquals(0, ctx);
    }

    @After
    public void closeContext() {
        t.QLT_API_FinishAPI(ctx);
    }
}
