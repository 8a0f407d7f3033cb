package com.varnel.inkora;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertNotEquals;
import static org.junit.Assert.assertTrue;
import static org.junit.Assert.fail;

import java.io.File;
import java.io.IOException;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.ConcurrentLinkedQueue;
import java.util.concurrent.CyclicBarrier;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicLong;
import org.junit.After;
import org.junit.Before;
import org.junit.BeforeClass;
import org.junit.Rule;
import org.junit.Test;
import org.junit.rules.TemporaryFolder;

/**
 * Eight threads of an input method on one engine: each enters ink into its own objects and into
 * shared ones, recognises, reads results, applies settings, and destroys and recreates a shared
 * ink, result and setting that the others go on using. Nothing may crash or hang, and every
 * thread's own ink must hold exactly the points it entered.
 */
public class ConcurrentUseTest {
  private static final int THREADS = 8;
  private static final int ROUNDS = 40;
  private static final int STROKES = 4;
  private static final int POINTS = 25;
  private static final int EN_US = 0;
  private static final int GESTURE = 0x200000;

  @Rule public TemporaryFolder tmp = new TemporaryFolder();

  private final ConcurrentLinkedQueue<String> failures = new ConcurrentLinkedQueue<>();
  private final AtomicLong sharedInk = new AtomicLong();
  private final AtomicLong sharedResult = new AtomicLong();
  private final AtomicLong sharedSetting = new AtomicLong();

  @BeforeClass
  public static void registerModules() {
    LogProbe.registerTestModules();
  }

  @Before
  public void setUp() throws IOException {
    File res = tmp.newFolder();
    EngineRoadTest.writePackage(res, "en_US.hdb", "InkoraTestRecognizer");
    assertTrue(LogProbe.writeGestureModel(new File(res, "gesture.hdb").getPath(), 3, 9));
    assertEquals(0, INKORA.SetExternalResourcePath((res.getPath() + "\0").toCharArray()));
    assertEquals(0, INKORA.SetUseDownloadResourcePath(false));
    assertEquals(0, INKORA.Create(""));
    sharedInk.set(INKORA.CreateInkObject());
    sharedResult.set(INKORA.CreateResultObject());
    sharedSetting.set(INKORA.CreateSettingObject());
    assertNotEquals(0L, sharedInk.get());
    assertEquals(0, INKORA.AddLanguage(sharedSetting.get(), EN_US, 0x2));
    assertEquals(0, INKORA.SetAttribute(sharedSetting.get()));
  }

  @After
  public void tearDown() {
    INKORA.DestroyInkObject(sharedInk.get());
    INKORA.DestroyResultObject(sharedResult.get());
    INKORA.DestroySettingObject(sharedSetting.get());
    INKORA.Close();
  }

  private void check(boolean ok, String what) {
    if (!ok) failures.add(Thread.currentThread().getName() + ": " + what);
  }

  /** Reads every line, block, candidate and stroke index; the handles may die meanwhile. */
  private static void readAll(long result) {
    int lines = INKORA.GetLineSize(result);
    for (int l = 0; l < lines; l++) {
      long line = INKORA.GetLine(result, l);
      int blocks = INKORA.GetBlockSize(line);
      for (int b = 0; b < blocks; b++) {
        long block = INKORA.GetBlock(line, b);
        int candidates = INKORA.GetCandidateSize(block);
        for (int c = 0; c < candidates; c++) {
          INKORA.GetCandidate(block, c);
        }
        int n = INKORA.GetStrokeSize(block);
        INKORA.GetStrokeIndices(block, new int[n], n);
      }
    }
  }

  private void work(int id) {
    long ink = INKORA.CreateInkObject();
    long result = INKORA.CreateResultObject();
    check(ink != 0 && result != 0, "own objects");
    InkPoint p = new InkPoint();
    for (int round = 0; round < ROUNDS; round++) {
      // Own ink, stroke by stroke, interleaved with points on the shared ink.
      INKORA.InkClear(ink);
      for (int s = 0; s < STROKES; s++) {
        for (int i = 0; i < POINTS; i++) {
          check(INKORA.AddPoint(ink, id * 1000 + i, s * 10 + i) == 1, "own point");
          INKORA.AddPoint(sharedInk.get(), i, i);
        }
        check(INKORA.EndStroke(ink) == 1, "own stroke end");
        INKORA.EndStroke(sharedInk.get());
      }
      int count = INKORA.GetInkCount(ink);
      check(count == STROKES * (POINTS + 1), "own ink holds " + count + " entries");
      if (INKORA.GetInkPoint(ink, POINTS + 1, p) == 1) {
        check(p.x == id * 1000 && p.y == 10, "own second stroke starts at its first point");
      } else {
        check(false, "own point read");
      }

      int code = INKORA.RecognizeWithContext(ink, result);
      check(code == 0 || code == 8, "own recognition " + code);
      if (code == 0) {
        check(INKORA.GetLineSize(result) >= 1, "own result has a line");
      }
      readAll(result);
      code = INKORA.RecognizeWithContext(ink, sharedResult.get());
      check(code == 0 || code == 6 || code == 8, "shared recognition " + code);
      readAll(sharedResult.get());
      code = INKORA.RecognizeWithContext(sharedInk.get(), sharedResult.get());
      check(code <= 1 || code == 6 || code == 8, "shared ink recognition " + code);

      switch ((id + round) % 8) {
        case 0: {
          // Replace the shared ink; others may still hold the old handle.
          long old = sharedInk.getAndSet(INKORA.CreateInkObject());
          INKORA.DestroyInkObject(old);
          INKORA.DestroyInkObject(old); // a second destroy is ignored
          break;
        }
        case 1: {
          long old = sharedResult.getAndSet(INKORA.CreateResultObject());
          INKORA.DestroyResultObject(old);
          break;
        }
        case 2: {
          // A new shared setting, applied, and the old one destroyed.
          long s = INKORA.CreateSettingObject();
          INKORA.AddLanguage(s, EN_US, (round & 1) == 0 ? 0x2 : 0x2 | GESTURE);
          check(INKORA.SetAttribute(s) == 0, "fresh setting applies");
          long old = sharedSetting.getAndSet(s);
          INKORA.DestroySettingObject(old);
          break;
        }
        case 3:
          // The shared setting, applied while another thread may destroy it.
          code = INKORA.SetAttribute(sharedSetting.get());
          check(code == 0 || code == 6, "shared setting apply " + code);
          INKORA.GetLanguageSize(sharedSetting.get());
          break;
        case 4: {
          // A setting that fails (unknown language): text recognition is
          // unavailable (8) until the next application succeeds.
          long s = INKORA.CreateSettingObject();
          INKORA.AddLanguage(s, 61, 0x2 | GESTURE);
          check(INKORA.SetAttribute(s) == 6, "unknown language refused");
          INKORA.DestroySettingObject(s);
          break;
        }
        default:
          INKORA.GetInkCount(sharedInk.get());
          INKORA.GetInkPoint(sharedInk.get(), round, p);
          break;
      }
    }
    INKORA.DestroyResultObject(result);
    INKORA.DestroyInkObject(ink);
  }

  @Test
  public void eightThreadsWithSharedAndOwnHandles() throws Exception {
    final CyclicBarrier start = new CyclicBarrier(THREADS);
    List<Thread> threads = new ArrayList<>();
    for (int t = 0; t < THREADS; t++) {
      final int id = t;
      Thread thread = new Thread(() -> {
        try {
          start.await(30, TimeUnit.SECONDS);
          work(id);
        } catch (Exception e) {
          failures.add("thread " + id + ": " + e);
        }
      }, "inkora-" + t);
      threads.add(thread);
      thread.start();
    }
    long deadline = System.nanoTime() + TimeUnit.SECONDS.toNanos(120);
    for (Thread thread : threads) {
      long left = TimeUnit.NANOSECONDS.toMillis(deadline - System.nanoTime());
      thread.join(Math.max(1, left));
      if (thread.isAlive()) {
        fail(thread.getName() + " still running: a call hangs");
      }
    }
    assertTrue(String.join("\n", failures), failures.isEmpty());

    // The engine still answers once a setting applies again.
    assertEquals(0, INKORA.SetAttribute(sharedSetting.get()));
    long ink = INKORA.CreateInkObject();
    long result = INKORA.CreateResultObject();
    assertEquals(1, INKORA.AddPoint(ink, 1, 1));
    assertEquals(1, INKORA.AddPoint(ink, 3, 40));
    assertEquals(1, INKORA.EndStroke(ink));
    assertEquals(0, INKORA.RecognizeWithContext(ink, result));
    INKORA.DestroyResultObject(result);
    INKORA.DestroyInkObject(ink);
  }
}
