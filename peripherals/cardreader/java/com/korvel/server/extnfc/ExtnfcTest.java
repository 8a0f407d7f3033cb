package com.korvel.server.extnfc;

import static org.junit.Assert.assertArrayEquals;
import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertNotNull;
import static org.junit.Assert.assertNull;
import static org.junit.Assert.assertTrue;

import java.util.concurrent.CyclicBarrier;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicBoolean;
import java.util.concurrent.atomic.AtomicInteger;
import org.junit.After;
import org.junit.Before;
import org.junit.Test;

/** The reader bridge from real Java, over the reader driver simulator. */
public class ExtnfcTest {
  private EXTNFC nfc;

  @Before
  public void setUp() {
    SimControl.install();
    nfc = new EXTNFC();
    assertEquals(0, nfc.native_open());
  }

  @After
  public void tearDown() {
    nfc.native_close();
    SimControl.uninstall();
  }

  private static byte[] bytes(int... v) {
    byte[] b = new byte[v.length];
    for (int i = 0; i < v.length; i++) {
      b[i] = (byte) v[i];
    }
    return b;
  }

  @Test
  public void pollingConnectTransmitRemovalAndClose() throws Exception {
    byte[] uid = bytes(0x04, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76);
    int card = SimControl.addTypeA(uid, bytes(0x6F, 0x00, 0x90, 0x00));
    nfc.native_setcardtypeforpolling(3);
    assertEquals(3, nfc.native_getcardtypeforpolling());
    assertEquals(0, nfc.native_startpolling());
    assertEquals(1, nfc.native_getpollingstatus());

    EXTNFC.Detection d = nfc.detected.poll(10, TimeUnit.SECONDS);
    assertNotNull("no card reported", d);
    assertEquals(1, d.type);
    assertArrayEquals(uid, d.id);
    // The card stays in the field: it is not reported again.
    assertNull(nfc.detected.poll(200, TimeUnit.MILLISECONDS));

    assertEquals(0, nfc.native_connect());
    assertEquals(1, nfc.native_isconnected());
    assertArrayEquals(bytes(0, 0x6F, 0x00, 0x90, 0x00), nfc.native_transmit(bytes(0x00, 0xA4, 0x04, 0x00, 0x00)));

    // Removal: the exchange fails, and after disconnect a new card is reported.
    SimControl.remove(card);
    assertEquals(1, nfc.native_transmit(bytes(0x00, 0xB0, 0x00, 0x00, 0x00)).length);
    assertEquals(0, nfc.native_disconnect());
    byte[] uid2 = bytes(0x0A, 0x0B, 0x0C, 0x0D);
    SimControl.addTypeA(uid2, bytes(0x90, 0x00));
    EXTNFC.Detection d2 = nfc.detected.poll(10, TimeUnit.SECONDS);
    assertNotNull("second card not reported", d2);
    assertArrayEquals(uid2, d2.id);

    // Close joins the polling thread.
    assertEquals(0, nfc.native_close());
    assertEquals(0, nfc.native_getpollingstatus());
    assertEquals(0, nfc.native_getopenstatus());
    assertTrue(nfc.detected.isEmpty());
  }

  @Test
  public void callbackWithoutIdPassesNull() throws Exception {
    SimControl.addSrtWithoutId();
    nfc.native_setcardtypeforpolling(8);
    assertEquals(0, nfc.native_startpolling());
    EXTNFC.Detection d = nfc.detected.poll(10, TimeUnit.SECONDS);
    assertNotNull(d);
    assertEquals(8, d.type);
    assertNull(d.id);
    assertEquals(0, nfc.native_stoppolling());
  }

  @Test
  public void argumentRulesAndFailureArrays() {
    // No connected card: the one byte F9 (-7).
    assertArrayEquals(bytes(0xF9), nfc.native_transmit(bytes(0x00, 0xA4)));
    assertNull(nfc.native_transmit(null));
    // Wrong lengths never reach the reader.
    assertNull(nfc.native_iso14443select(bytes(1, 2, 3, 4, 5, 6, 7), 1));
    assertEquals(-1, nfc.native_iso14443attrib(bytes(1, 2, 3, 4), bytes(1, 2)));
    assertEquals(-1, nfc.native_iso14443haltb(bytes(1, 2, 3)));
    assertEquals(-1, nfc.native_mifareauthentication((byte) 0, (byte) 4, bytes(1, 2, 3)));
    assertNull(nfc.native_innovatroncomra(bytes(1, 2, 3), bytes(0x00)));
    assertNull(nfc.native_calypso_verify_pin(0, bytes('1', '2', '3')));
    // An over-long APDU is refused with -5 (FB).
    assertArrayEquals(bytes(0xFB), nfc.native_emv_rawtransceive(new byte[300]));
    // A failing anticollision gives [error, 0]: no card answers (-6).
    nfc.native_carrieron();
    assertArrayEquals(bytes(0xFA, 0x00), nfc.native_iso14443anticollision(1));
    assertArrayEquals(bytes(0xFB, 0x00), nfc.native_iso14443anticollision(4));
    // Calypso version: 00, "0.0.1", eleven zero bytes.
    byte[] v = nfc.native_calypso_get_version();
    assertEquals(17, v.length);
    assertArrayEquals(bytes(0, '0', '.', '0', '.', '1', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), v);
    // A short AID is refused by the Calypso layer (5).
    assertArrayEquals(bytes(0x05), nfc.native_calypso_detect(bytes(1, 2, 3, 4)));
    assertArrayEquals(bytes(0x05), nfc.native_calypso_session_close(4));
  }

  @Test
  public void conversionFunctions() throws Exception {
    assertArrayEquals(bytes(0), ConvertProbe.cstrRoundTrip(new byte[0]));
    assertArrayEquals(bytes(1, 2, 3, 0), ConvertProbe.cstrRoundTrip(bytes(1, 2, 3)));
    assertArrayEquals(bytes(0, 0, 0, 0, 0, 0, 1, 0, 0), ConvertProbe.longToBytes(256));
    assertArrayEquals(bytes(0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0), ConvertProbe.longToBytes(-1));
    assertArrayEquals(bytes(0, 0, 0, 0, 0, 0x12, 0x00, 0x34, 0), ConvertProbe.longToBytes(0x120034));
    assertArrayEquals(bytes('a', 'b', 'c'), ConvertProbe.cstrBytes("abc"));
    // Each constructor is the right one: the charset makes the difference.
    byte[] latin = bytes(0x63, 0x61, 0x66, 0xE9);
    assertEquals("caf\u00e9", ConvertProbe.newStringEncoding(latin, "ISO-8859-1"));
    assertEquals("cafe", ConvertProbe.newString(bytes('c', 'a', 'f', 'e')));
    assertEquals("caf\u00e9", ConvertProbe.newStringEncoding(latin, "ISO-8859-1"));
    assertEquals("hello", ConvertProbe.newStringChar("hello"));
    assertArrayEquals("xyz".getBytes(java.nio.charset.Charset.defaultCharset()), ConvertProbe.getBytes("xyz"));
    assertArrayEquals(bytes(0xE9), ConvertProbe.getBytesEncoding("\u00e9", "ISO-8859-1"));
  }

  @Test
  public void calypsoDetectAndStoredValueThroughTheSam() {
    SimControl.installSam();
    try {
      SimControl.addInnovatron(bytes(0xC1, 0xC2, 0xC3, 0xC4));
      SimControl.samOn(0x14, bytes(0x90, 0x00));
      SimControl.samOn(0x8C, bytes(0x90, 0x00));
      assertEquals(0, nfc.native_calypso_enable());
      byte[] aid = bytes('1', 'T', 'I', 'C', '.', 'I', 'C', 'A');
      // Selection answered by a status word alone: [0, 0] and 15 zero bytes.
      SimControl.cardOn(0xA4, bytes(0x6A, 0x82));
      assertArrayEquals(new byte[17], nfc.native_calypso_detect(aid));
      // SV Get: the balance as eight bytes, most significant first.
      byte[] sv = new byte[32];
      sv[9] = 0x01;
      sv[10] = (byte) 0xF4;
      sv[30] = (byte) 0x90;
      SimControl.cardOn(0x7C, sv);
      assertArrayEquals(bytes(0, 8, 0, 0, 0, 0, 0, 0, 0x01, 0xF4, 0x90, 0x00),
          nfc.native_calypso_stored_value_get(1));
      // A SAM APDU passes through with its reply length.
      SimControl.samOn(0xCA, bytes(0x01, 0x02, 0x90, 0x00));
      assertArrayEquals(bytes(0, 4, 0x01, 0x02, 0x90, 0x00),
          nfc.native_calypso_sam_send_receive(bytes(0x80, 0xCA, 0x00, 0x00, 0x00)));
      // Over-long input is refused whole (5), never cut to its low byte:
      // a 261-byte APDU or AID would otherwise send its first 5 bytes.
      byte[] longApdu = new byte[261];
      System.arraycopy(bytes(0x80, 0xCA, 0x00, 0x00, 0x00), 0, longApdu, 0, 5);
      assertArrayEquals(bytes(0x05), nfc.native_calypso_sam_send_receive(longApdu));
      assertArrayEquals(bytes(0x05), nfc.native_calypso_sam_send_receive(new byte[244]));
      byte[] longAid = new byte[261];
      System.arraycopy(aid, 0, longAid, 0, aid.length);
      for (byte[] a : new byte[][] {longAid, new byte[17]}) {
        assertArrayEquals(bytes(0x05), nfc.native_calypso_detect(a));
        assertArrayEquals(bytes(0x05), nfc.native_calypso_select(a));
      }
      nfc.native_calypso_disable();
    } finally {
      SimControl.uninstallSam();
    }
  }

  /** Runs each task on its own daemon thread at once; true when all return within the bound. */
  private static boolean allReturn(long boundMillis, Runnable... tasks) throws InterruptedException {
    CyclicBarrier start = new CyclicBarrier(tasks.length);
    Thread[] threads = new Thread[tasks.length];
    for (int i = 0; i < tasks.length; i++) {
      Runnable task = tasks[i];
      threads[i] = new Thread(() -> {
        try {
          start.await();
        } catch (Exception e) {
          return;
        }
        task.run();
      });
      // A thread that hangs must not keep the test's JVM alive.
      threads[i].setDaemon(true);
      threads[i].start();
    }
    long deadline = System.nanoTime() + TimeUnit.MILLISECONDS.toNanos(boundMillis);
    for (Thread t : threads) {
      t.join(Math.max(1, TimeUnit.NANOSECONDS.toMillis(deadline - System.nanoTime())));
      if (t.isAlive()) {
        return false;
      }
    }
    return true;
  }

  @Test
  public void stopPollingAndCloseFromTwoThreadsBothReturn() throws Exception {
    SimControl.addTypeA(bytes(0x01, 0x02, 0x03, 0x04), bytes(0x90, 0x00));
    for (int round = 0; round < 20; round++) {
      assertEquals(0, nfc.native_open());
      assertEquals(0, nfc.native_startpolling());
      AtomicInteger stopResult = new AtomicInteger(99);
      assertTrue("stop and close at once: a thread hangs at round " + round,
          allReturn(10_000, () -> stopResult.set(nfc.native_stoppolling()), () -> nfc.native_close()));
      // The stop ran before or after the close: done (0) or not open (-4).
      int r = stopResult.get();
      assertTrue("stop result " + r, r == 0 || r == -4);
      assertEquals(0, nfc.native_getpollingstatus());
      assertEquals(0, nfc.native_getopenstatus());
    }
  }

  @Test
  public void readerCallsBesideOpenAndCloseReturn() throws Exception {
    SimControl.addTypeA(bytes(0x01, 0x02, 0x03, 0x04), bytes(0x90, 0x00));
    AtomicBoolean stop = new AtomicBoolean(false);
    Runnable caller = () -> {
      while (!stop.get()) {
        nfc.native_startpolling();
        nfc.native_connect();
        nfc.native_transmit(bytes(0x00, 0xA4, 0x04, 0x00, 0x00));
        nfc.native_iso14443requesta();
        nfc.native_carrieron();
        nfc.native_disconnect();
        nfc.native_stoppolling();
      }
    };
    Runnable closer = () -> {
      for (int i = 0; i < 40; i++) {
        nfc.native_close();
        nfc.native_open();
      }
      stop.set(true);
    };
    assertTrue("a reader call beside open and close hangs", allReturn(30_000, caller, caller, closer));
    assertEquals(0, nfc.native_close());
    assertEquals(0, nfc.native_getpollingstatus());
    assertEquals(0, nfc.native_open());
  }

  @Test
  public void pinModesOutsideTheFlowsAreRefusedAndSendNothing() {
    byte[] pin = bytes('1', '2', '3', '4');
    // No reader enabled: refused all the same, never reported done.
    for (int mode : new int[] {2, 255, 256, -1, Integer.MAX_VALUE}) {
      assertArrayEquals("change mode " + mode, bytes(0x05), nfc.native_calypso_change_pin(mode, pin));
      assertArrayEquals("verify mode " + mode, bytes(0x05), nfc.native_calypso_verify_pin(mode, pin));
    }
    SimControl.installSam();
    try {
      SimControl.addInnovatron(bytes(0xC1, 0xC2, 0xC3, 0xC4));
      SimControl.samOn(0x14, bytes(0x90, 0x00));
      SimControl.samOn(0x8C, bytes(0x90, 0x00));
      SimControl.cardOn(0xA4, bytes(0x6A, 0x82));
      SimControl.cardOn(0xD8, bytes(0x90, 0x00));
      SimControl.cardOn(0x20, bytes(0x90, 0x00));
      assertEquals(0, nfc.native_calypso_enable());
      assertArrayEquals(new byte[17], nfc.native_calypso_detect(bytes('1', 'T', 'I', 'C', '.', 'I', 'C', 'A')));
      int card = SimControl.cardCommandCount();
      int sam = SimControl.samCommandCount();
      // Mode 256 would be mode 0 cut to a byte, 257 mode 1.
      for (int mode : new int[] {2, 3, 255, 256, 257, -256, Integer.MIN_VALUE}) {
        assertArrayEquals("change mode " + mode, bytes(0x05), nfc.native_calypso_change_pin(mode, pin));
        assertArrayEquals("verify mode " + mode, bytes(0x05), nfc.native_calypso_verify_pin(mode, pin));
      }
      assertEquals(card, SimControl.cardCommandCount());
      assertEquals(sam, SimControl.samCommandCount());
      // The same set-up does reach the card for a mode of the flows.
      assertArrayEquals(bytes(0, 0x90, 0x00), nfc.native_calypso_change_pin(0, pin));
      assertEquals(card + 1, SimControl.cardCommandCount());
      // Values the commands cannot carry whole are refused, nothing sent.
      card = SimControl.cardCommandCount();
      assertArrayEquals(bytes(0x05), nfc.native_calypso_increase((byte) 1, (byte) 7, 0x1000000L));
      assertArrayEquals(bytes(0x05), nfc.native_calypso_decrease((byte) 1, (byte) 7, 0x100000005L));
      assertArrayEquals(bytes(0x05), nfc.native_calypso_decrease((byte) 1, (byte) 7, -1L));
      assertArrayEquals(bytes(0x05), nfc.native_calypso_stored_value_load(0x1000000L));
      assertArrayEquals(bytes(0x05), nfc.native_calypso_stored_value_load(-0x800001L));
      assertArrayEquals(bytes(0x05), nfc.native_calypso_session_close(256));
      assertArrayEquals(bytes(0x05), nfc.native_calypso_stored_value_get(256));
      assertEquals(card, SimControl.cardCommandCount());
      // Data the SAM's digest cannot carry (a write of more than 233 bytes) is refused before it
      // reaches the card; 233 bytes are written and digested.
      SimControl.cardOn(0xD6, bytes(0x90, 0x00));
      assertArrayEquals(bytes(0x05), nfc.native_calypso_binary_update((byte) 0, (byte) 7, new byte[234]));
      assertEquals(card, SimControl.cardCommandCount());
      assertArrayEquals(bytes(0, 0x90, 0x00), nfc.native_calypso_binary_update((byte) 0, (byte) 7, new byte[233]));
      assertEquals(card + 1, SimControl.cardCommandCount());
      // The bridge reads with Le 0 (as much as the card holds): the card's answer decides.
      byte[] file = new byte[31];
      file[0] = 0x11;
      file[28] = 0x22;
      file[29] = (byte) 0x90;
      SimControl.cardOn(0xB0, file);
      byte[] read = nfc.native_calypso_binary_read((byte) 0, (byte) 7);
      assertEquals(33, read.length);
      assertEquals(0, read[0]);
      assertEquals(29, read[1]);
      assertEquals(0x11, read[2]);
      assertEquals(0x22, read[30]);
      assertEquals((byte) 0x90, read[31]);
      // An answer longer than the digest carries (237 data bytes) fails after the read.
      byte[] big = new byte[239];
      big[237] = (byte) 0x90;
      SimControl.cardOn(0xB0, big);
      assertArrayEquals(bytes(0x06), nfc.native_calypso_binary_read((byte) 0, (byte) 7));
      nfc.native_calypso_disable();
    } finally {
      SimControl.uninstallSam();
    }
    // A time-out beyond the driver's 16 bits is refused (-5), not cut.
    assertArrayEquals(bytes(0xFB), nfc.native_emv_transceive(bytes(0x00, 0xA4), 65536));
    assertArrayEquals(bytes(0xFB), nfc.native_emv_transceive(bytes(0x00, 0xA4), -1));
  }

  @Test
  public void calypsoCallsBesideEnableAndDisableReturn() throws Exception {
    SimControl.installSam();
    try {
      SimControl.addInnovatron(bytes(0xC1, 0xC2, 0xC3, 0xC4));
      SimControl.samOn(0xCA, bytes(0x01, 0x02, 0x90, 0x00));
      SimControl.cardOn(0xA4, bytes(0x6A, 0x82));
      byte[] apdu = bytes(0x80, 0xCA, 0x00, 0x00, 0x00);
      byte[] ok = bytes(0, 4, 0x01, 0x02, 0x90, 0x00);
      AtomicBoolean stop = new AtomicBoolean(false);
      AtomicBoolean wrong = new AtomicBoolean(false);
      Runnable caller = () -> {
        while (!stop.get()) {
          byte[] r = nfc.native_calypso_sam_send_receive(apdu);
          // Either the SAM's whole answer or a one-byte failure, never a mix.
          if (r == null || !(r.length == 1 || java.util.Arrays.equals(ok, r))) {
            wrong.set(true);
          }
          nfc.native_calypso_detect(bytes('1', 'T', 'I', 'C', '.', 'I', 'C', 'A'));
        }
      };
      Runnable switcher = () -> {
        for (int i = 0; i < 15; i++) {
          nfc.native_calypso_enable();
          nfc.native_calypso_disable();
        }
        stop.set(true);
      };
      assertTrue("a Calypso call beside enable and disable hangs", allReturn(60_000, caller, switcher));
      assertTrue("an answer neither whole nor a failure", !wrong.get());
      assertEquals(0, nfc.native_calypso_enable());
      assertArrayEquals(ok, nfc.native_calypso_sam_send_receive(apdu));
      nfc.native_calypso_disable();
    } finally {
      SimControl.uninstallSam();
    }
  }

  /** A service whose callback closes the reader from the polling thread. */
  static final class ClosingService extends EXTNFC {
    final java.util.concurrent.CountDownLatch inCallback = new java.util.concurrent.CountDownLatch(1);
    final java.util.concurrent.CountDownLatch mayClose = new java.util.concurrent.CountDownLatch(1);

    @Override
    public void detectNfcCallback(byte[] id, int type) {
      inCallback.countDown();
      try {
        mayClose.await(10, TimeUnit.SECONDS);
      } catch (InterruptedException e) {
        return;
      }
      native_close();
    }
  }

  @Test
  public void closeFromTheCallbackBesideACloseElsewhereReturns() throws Exception {
    nfc.native_close();
    ClosingService service = new ClosingService();
    assertEquals(0, service.native_open());
    SimControl.addTypeA(bytes(0x01, 0x02, 0x03, 0x04), bytes(0x90, 0x00));
    service.native_setcardtypeforpolling(3);
    assertEquals(0, service.native_startpolling());
    assertTrue(service.inCallback.await(10, TimeUnit.SECONDS));
    assertTrue("close beside the callback's own close hangs",
        allReturn(10_000, () -> service.native_close(), () -> service.mayClose.countDown()));
    assertEquals(0, service.native_getpollingstatus());
    assertEquals(0, service.native_getopenstatus());
    // The fixture's service opens again for its tear-down.
    assertEquals(0, nfc.native_open());
  }
}
