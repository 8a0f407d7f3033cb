package com.korvel.server.serialtest;

import static org.junit.Assert.assertArrayEquals;
import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertNull;
import static org.junit.Assert.assertTrue;

import com.korvel.server.epayment.EPAYMENT;
import com.korvel.server.irda.IRDA;
import com.korvel.server.sled.SLED;
import java.io.ByteArrayOutputStream;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.LinkedBlockingQueue;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicBoolean;
import java.util.concurrent.atomic.AtomicInteger;
import org.junit.After;
import org.junit.Before;
import org.junit.Test;

/** The sled, e-payment and IrDA JNI bridges driven from Java. */
public class SerialBridgeTest {
    private static final String EXT = "/dev/ext_dev";

    @Before
    public void setUp() {
        SerialSim.install();
    }

    @After
    public void tearDown() {
        new SLED().native_close();
        new EPAYMENT().native_close();
        new IRDA().native_close();
        SerialSim.uninstall();
    }

    private static byte[] pattern(int n, int seed) {
        byte[] b = new byte[n];
        for (int i = 0; i < n; i++) {
            b[i] = (byte) (i * 31 + seed);
        }
        return b;
    }

    /** Collects chunks from a queue until n bytes arrived (bounded wait). */
    private static byte[] collect(LinkedBlockingQueue<byte[]> q, int n) throws InterruptedException {
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        long deadline = System.nanoTime() + TimeUnit.SECONDS.toNanos(5);
        while (out.size() < n) {
            long left = deadline - System.nanoTime();
            byte[] chunk = q.poll(Math.max(left, 0), TimeUnit.NANOSECONDS);
            if (chunk == null) {
                break;
            }
            out.write(chunk, 0, chunk.length);
        }
        return out.toByteArray();
    }

    private static Thread loop(Runnable body) {
        Thread t = new Thread(body, "readloop");
        t.start();
        return t;
    }

    private static String req(String node, int request, int arg) {
        return node + ":" + Integer.toHexString(request) + ":" + arg;
    }

    @Test
    public void sledOpensTheLineAtItsSpeedAndRoutesIt() {
        SLED sled = new SLED();
        assertTrue(sled.native_open() >= 0);
        assertEquals(230400, SerialSim.lineBaud());
        assertFalse(SerialSim.lineFlowControl());
        assertArrayEquals(new String[] {req(EXT, 0xFA04, 0)}, SerialSim.requests());
        assertEquals(0, sled.native_close());
        assertTrue(sled.native_open_with_baud(19200) >= 0);
        assertEquals(19200, SerialSim.lineBaud());
        assertEquals(0, sled.native_close());
        // 57600 is not in the port's table: the line runs at 9600.
        assertTrue(sled.native_open_with_baud(57600) >= 0);
        assertEquals(9600, SerialSim.lineBaud());
        assertEquals(1, sled.native_getversion());
        SerialSim.clearRequests();
        assertEquals(0, sled.native_wakeup());
        assertEquals(0, sled.native_setfngrpower(1));
        assertArrayEquals(new String[] {req(EXT, 0xFA0A, 0), req(EXT, 0xFA28, 1), req(EXT, 0xFA28, 1)},
                SerialSim.requests());
        SerialSim.failControlOpens(true);
        assertEquals(-1, sled.native_wakeup());
        assertEquals(0, sled.native_close());
        assertEquals(-1, sled.native_open());
        assertEquals(-1, sled.native_close());
    }

    @Test
    public void sledBarcodePathPowersTheReaderWithoutRouting() {
        SLED sled = new SLED();
        assertTrue(sled.native_barcodeopen() >= 0);
        assertEquals(9600, SerialSim.lineBaud());
        assertArrayEquals(new String[] {req(EXT, 0xFA1F, 1), req(EXT, 0xFA20, 1)}, SerialSim.requests());
        SerialSim.clearRequests();
        assertEquals(0, sled.native_barcodeclose());
        assertArrayEquals(new String[] {req(EXT, 0xFA1F, 0), req(EXT, 0xFA20, 0)}, SerialSim.requests());
        assertEquals(-1, sled.native_barcodeclose());
    }

    @Test
    public void sledReadLoopDeliversReceivedBytesUntilStopped() throws Exception {
        final SLED sled = new SLED();
        assertTrue(sled.native_open() >= 0);
        final int[] result = {0};
        Thread t = loop(() -> result[0] = sled.native_readloop());
        byte[] sent = pattern(600, 5);
        assertTrue(SerialSim.send(sent));
        assertArrayEquals(sent, collect(sled.received, sent.length));
        assertEquals(t, sled.callbackThread);
        sled.native_stopreadloop();
        t.join(5000);
        assertFalse(t.isAlive());
        assertEquals(0, sled.native_close());
    }

    /** The read loop and stop natives of one service object. */
    private interface LoopNatives {
        int open();
        int readloop();
        void stop();
        byte[] read();
        int close();
        LinkedBlockingQueue<byte[]> received();
    }

    private static LoopNatives[] loopServices() {
        final SLED sled = new SLED();
        final EPAYMENT pay = new EPAYMENT();
        return new LoopNatives[] {
            new LoopNatives() {
                public int open() { return sled.native_open(); }
                public int readloop() { return sled.native_readloop(); }
                public void stop() { sled.native_stopreadloop(); }
                public byte[] read() { return sled.native_read(); }
                public int close() { return sled.native_close(); }
                public LinkedBlockingQueue<byte[]> received() { return sled.received; }
                public String toString() { return "sled"; }
            },
            new LoopNatives() {
                public int open() { return pay.native_open(); }
                public int readloop() { return pay.native_readloop(); }
                public void stop() { pay.native_stopreadloop(); }
                public byte[] read() { return pay.native_read(); }
                public int close() { return pay.native_close(); }
                public LinkedBlockingQueue<byte[]> received() { return pay.received; }
                public String toString() { return "e-payment"; }
            },
        };
    }

    /** Waits a bounded time for a loop thread; one that outlives it is ended with more stops. */
    private static boolean endsAfter(Thread t, LoopNatives s) throws InterruptedException {
        t.join(2000);
        boolean ended = !t.isAlive();
        while (t.isAlive()) {
            s.stop();
            t.join(10);
        }
        return ended;
    }

    @Test
    public void aStopMadeRightAfterStartingTheLoopThreadEndsIt() throws Exception {
        for (final LoopNatives s : loopServices()) {
            assertTrue(s.toString(), s.open() >= 0);
            for (int round = 0; round < 20; round++) {
                // The stop usually runs before the new thread has entered the HAL.
                Thread t = loop(() -> s.readloop());
                s.stop();
                assertTrue(s + " round " + round + ": the loop ran on after its stop", endsAfter(t, s));
            }
            // The next loop runs until its own stop.
            Thread t = loop(() -> s.readloop());
            byte[] sent = pattern(30, 1);
            assertTrue(SerialSim.send(sent));
            assertArrayEquals(sent, collect(s.received(), sent.length));
            assertTrue(t.isAlive());
            s.stop();
            assertTrue(endsAfter(t, s));
            assertEquals(0, s.close());
        }
    }

    @Test
    public void aHangUpOfTheFarSideEndsTheLoop() throws Exception {
        for (final LoopNatives s : loopServices()) {
            SerialSim.install();
            assertTrue(s.toString(), s.open() >= 0);
            final int[] result = {-5};
            Thread t = loop(() -> result[0] = s.readloop());
            byte[] sent = pattern(6, 2);
            assertTrue(SerialSim.send(sent));
            assertArrayEquals(sent, collect(s.received(), sent.length));
            SerialSim.hangUp();
            assertTrue(s + ": the loop goes on after the hang-up", endsAfter(t, s));
            assertEquals(0, result[0]);
            assertNull(s.read());
            assertEquals(0, s.close());
            SerialSim.uninstall();
        }
    }

    @Test
    public void anExceptionInTheCallbackDoesNotStopTheLoop() throws Exception {
        final LinkedBlockingQueue<byte[]> kept = new LinkedBlockingQueue<>();
        final CountDownLatch refused = new CountDownLatch(1);
        final SLED sled = new SLED() {
            @Override
            public void ReceivedLoopData(byte[] data) {
                if (refused.getCount() > 0) {
                    refused.countDown();
                    throw new IllegalStateException("first chunk refused");
                }
                kept.add(data);
            }
        };
        assertTrue(sled.native_open() >= 0);
        Thread t = loop(() -> sled.native_readloop());
        assertTrue(SerialSim.send(new byte[] {1}));
        assertTrue(refused.await(5, TimeUnit.SECONDS));
        byte[] later = pattern(40, 9);
        assertTrue(SerialSim.send(later));
        assertArrayEquals(later, collect(kept, later.length));
        sled.native_stopreadloop();
        t.join(5000);
        assertFalse(t.isAlive());
    }

    /** A sled object whose chunks go to one queue shared by every such object. */
    private static final class SharedSled extends SLED {
        private final LinkedBlockingQueue<byte[]> shared;

        SharedSled(LinkedBlockingQueue<byte[]> shared) {
            this.shared = shared;
        }

        @Override
        public void ReceivedLoopData(byte[] data) {
            shared.add(data);
        }
    }

    @Test
    public void opensDuringARunningLoopLeaveTheObjectItUsesAlive() throws Exception {
        final LinkedBlockingQueue<byte[]> shared = new LinkedBlockingQueue<>();
        final SLED first = new SharedSled(shared);
        assertTrue(first.native_open() >= 0);
        Thread t = loop(() -> first.native_readloop());
        // Every later open records its own object and then fails on the line
        // request, so the loop keeps its line while the recorded object
        // changes under it again and again.
        SerialSim.failControlOpens(true);
        final AtomicBoolean stop = new AtomicBoolean(false);
        final AtomicInteger opens = new AtomicInteger();
        Thread opener = new Thread(() -> {
            while (!stop.get()) {
                new SharedSled(shared).native_open();
                opens.incrementAndGet();
            }
        }, "opener");
        opener.start();
        ByteArrayOutputStream sent = new ByteArrayOutputStream();
        ByteArrayOutputStream got = new ByteArrayOutputStream();
        try {
            for (int round = 0; round < 400; round++) {
                byte[] chunk = pattern(16, round);
                sent.write(chunk, 0, chunk.length);
                assertTrue(SerialSim.send(chunk));
                byte[] back = collect(shared, chunk.length);
                got.write(back, 0, back.length);
                // A lost chunk fails here, not after every later round's wait.
                assertEquals("bytes of round " + round, chunk.length, back.length);
            }
        } finally {
            stop.set(true);
            opener.join(5000);
            first.native_stopreadloop();
            t.join(5000);
            SerialSim.failControlOpens(false);
        }
        assertFalse(t.isAlive());
        assertTrue("opens during the loop: " + opens.get(), opens.get() > 0);
        // Nothing lost and nothing delivered twice, whichever object took it.
        assertArrayEquals(sent.toByteArray(), got.toByteArray());
    }

    @Test
    public void aFailedOpenLeavesTheLineOfTheOpenBeforeIt() throws Exception {
        // The failed open records its own object for the chunks, so both
        // objects deliver to one queue.
        final LinkedBlockingQueue<byte[]> shared = new LinkedBlockingQueue<>();
        final SLED sled = new SharedSled(shared);
        assertTrue(sled.native_open() >= 0);
        SerialSim.failControlOpens(true);
        try {
            assertEquals(-1, new SharedSled(shared).native_open());
        } finally {
            SerialSim.failControlOpens(false);
        }
        // A loop started after the failed open still reads the line, a write
        // still reaches the far side, and the close closes that line.
        Thread t = loop(() -> sled.native_readloop());
        byte[] sent = pattern(64, 9);
        assertTrue(SerialSim.send(sent));
        assertArrayEquals(sent, collect(shared, sent.length));
        byte[] out = pattern(32, 3);
        assertEquals(out.length, sled.native_write(out));
        assertArrayEquals(out, SerialSim.receive(out.length, 5000));
        sled.native_stopreadloop();
        t.join(5000);
        assertFalse(t.isAlive());
        assertEquals(0, sled.native_close());
    }

    @Test
    public void sledWriteSendsUpTo255BytesAndRefusesLongerArraysWhole() {
        SLED sled = new SLED();
        assertEquals(-1, sled.native_write(new byte[] {1}));
        assertTrue(sled.native_open() >= 0);
        byte[] frame = pattern(255, 1);
        assertEquals(255, sled.native_write(frame));
        assertArrayEquals(frame, SerialSim.receive(255, 5000));
        assertEquals(-1, sled.native_write(pattern(300, 2)));
        assertEquals(-1, sled.native_write(pattern(256, 2)));
        assertEquals(0, SerialSim.receive(1, 100).length);
        assertEquals(-1, sled.native_write(null));
        assertEquals(-1, sled.native_write(new byte[0]));
    }

    @Test
    public void sledReadReturnsNullWithoutDataAndTheBytesOtherwise() {
        SLED sled = new SLED();
        assertTrue(sled.native_open() >= 0);
        assertNull(sled.native_read());
        assertTrue(SerialSim.send(new byte[] {9, 8, 7}));
        byte[] got = null;
        long deadline = System.nanoTime() + TimeUnit.SECONDS.toNanos(5);
        while (got == null && System.nanoTime() < deadline) {
            got = sled.native_read();
        }
        assertArrayEquals(new byte[] {9, 8, 7}, got);
    }

    @Test
    public void epaymentRunsAt921600WithFlowControl() throws Exception {
        final EPAYMENT pay = new EPAYMENT();
        assertEquals(0, pay.native_on());
        assertEquals(0, pay.native_wakeup());
        assertEquals(0, pay.native_reset());
        assertEquals(0, pay.native_off());
        assertArrayEquals(new String[] {req(EXT, 0xFA14, 0), req(EXT, 0xFA16, 0), req(EXT, 0xFA17, 0),
                req(EXT, 0xFA15, 0)}, SerialSim.requests());
        SerialSim.setStatus(true, 5);
        assertEquals(5, pay.native_get_status());
        SerialSim.setStatus(true, -3);
        assertEquals(-1, pay.native_get_status());
        SerialSim.setStatus(false, 0);
        assertEquals(-1, pay.native_get_status());

        assertTrue(pay.native_open() >= 0);
        assertEquals(921600, SerialSim.lineBaud());
        assertTrue(SerialSim.lineFlowControl());
        byte[] data = pattern(300, 3);
        assertEquals(300, pay.native_write(data));
        assertArrayEquals(data, SerialSim.receive(300, 5000));
        assertEquals(-1, pay.native_write(pattern(4096, 0)));
        assertEquals(0, SerialSim.receive(1, 100).length);

        final int[] result = {0};
        Thread t = loop(() -> result[0] = pay.native_readloop());
        byte[] sent = pattern(2000, 7);
        assertTrue(SerialSim.send(sent));
        assertArrayEquals(sent, collect(pay.received, sent.length));
        pay.native_stopreadloop();
        t.join(5000);
        assertFalse(t.isAlive());
        assertEquals(1, pay.native_getversion());
        assertEquals(0, pay.native_close());
        assertEquals(-1, pay.native_close());

        SerialSim.failControlOpens(true);
        assertEquals(-1, pay.native_on());
        assertEquals(-1, pay.native_open());
    }

    @Test
    public void irdaTimedReadWriteAndHalfDuplex() {
        IRDA irda = new IRDA();
        assertEquals(-1, irda.native_close());
        assertEquals(-1, irda.native_sethalfduplex(true));
        assertEquals(-1, irda.native_cleardatabuffer());
        assertEquals(-1, irda.native_sendbreaksignal(250));
        assertEquals(-1, irda.native_setserialstate(9600, 8, 1, 0));

        assertEquals(0, irda.native_open());
        assertEquals(-4, irda.native_open());
        assertEquals(4800, SerialSim.lineBaud());
        assertEquals(0, irda.native_setserialstate(19200, 7, 2, 1));
        assertEquals(19200, SerialSim.lineBaud());
        assertEquals(19200, irda.native_getserialstate(0));
        assertEquals(7, irda.native_getserialstate(1));
        assertEquals(2, irda.native_getserialstate(2));
        assertEquals(1, irda.native_getserialstate(3));
        assertEquals(-1, irda.native_getserialstate(4));
        assertEquals(1, irda.native_setserialstate(1L << 40, 8, 1, 0));
        assertEquals(4800, irda.native_getserialstate(0));

        assertNull(irda.native_read(10, 50));
        byte[] sent = pattern(5, 4);
        assertTrue(SerialSim.send(sent));
        assertArrayEquals(sent, irda.native_read(5, 2000));

        byte[] block = pattern(1200, 6);
        assertEquals(1200, irda.native_write(block));
        assertArrayEquals(block, SerialSim.receive(1200, 5000));
        assertEquals(-6, irda.native_write(pattern(1201, 6)));
        assertEquals(-1, irda.native_write(null));

        assertEquals(0, irda.native_sethalfduplex(true));
        assertEquals(4, irda.native_write(new byte[] {1, 2, 3, 4}));
        assertArrayEquals(new byte[] {1, 2, 3, 4}, SerialSim.receive(4, 5000));
        assertEquals(0, irda.native_sethalfduplex(false));
        assertEquals(0, irda.native_sendbreaksignal(250));
        assertEquals(0, irda.native_cleardatabuffer());
        assertEquals(0, irda.native_close());
        assertEquals(-1, irda.native_close());
        assertEquals(0, irda.native_open());
    }

    @Test
    public void simSlotSelectionIssuesTheSlotRequests() {
        assertEquals(0, SerialSim.selectSim(1));
        assertEquals(0, SerialSim.selectSim(2));
        assertEquals(0, SerialSim.selectSim(3));
        assertArrayEquals(new String[] {req("/dev/usim_sel", 0xFB00, 0), req("/dev/usim_sel", 0xFB01, 0)},
                SerialSim.requests());
        SerialSim.failControlOpens(true);
        assertEquals(-1, SerialSim.selectSim(1));
    }
}
