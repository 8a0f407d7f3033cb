package com.varnel.inkora;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertNotEquals;

import java.util.Locale;
import org.junit.After;
import org.junit.Before;
import org.junit.Test;

/**
 * Timed report: enters 2,000 points through the natives (20 strokes of 100) and reads every
 * entry back, printing the cost per point of each direction.
 */
public class InkBenchmarkTest {
  private static final int STROKES = 20;
  private static final int POINTS_PER_STROKE = 100;
  private static final int ROUNDS = 5;

  private long ink;

  @Before
  public void setUp() {
    assertEquals(0, INKORA.Create(""));
    ink = INKORA.CreateInkObject();
    assertNotEquals(0L, ink);
  }

  @After
  public void tearDown() {
    INKORA.DestroyInkObject(ink);
    INKORA.Close();
  }

  @Test
  public void enterAndReadBack2000Points() {
    final int points = STROKES * POINTS_PER_STROKE;
    final int entries = points + STROKES;
    long bestEnter = Long.MAX_VALUE;
    long bestRead = Long.MAX_VALUE;
    InkPoint p = new InkPoint();
    for (int round = 0; round < ROUNDS; round++) {
      assertEquals(0, INKORA.InkClear(ink));
      long t0 = System.nanoTime();
      for (int s = 0; s < STROKES; s++) {
        for (int i = 0; i < POINTS_PER_STROKE; i++) {
          INKORA.AddPoint(ink, s * 50 + i, i * 3);
        }
        INKORA.EndStroke(ink);
      }
      long t1 = System.nanoTime();
      long sum = 0;
      for (int e = 0; e < entries; e++) {
        INKORA.GetInkPoint(ink, e, p);
        sum += p.x + p.y;
      }
      long t2 = System.nanoTime();
      assertEquals(entries, INKORA.GetInkCount(ink));
      long expected = 0;
      for (int s = 0; s < STROKES; s++) {
        for (int i = 0; i < POINTS_PER_STROKE; i++) {
          expected += s * 50 + i + i * 3;
        }
        expected -= 1; // the stroke end reads as (-1, 0)
      }
      assertEquals(expected, sum);
      bestEnter = Math.min(bestEnter, t1 - t0);
      bestRead = Math.min(bestRead, t2 - t1);
    }
    System.out.println(String.format(Locale.ROOT,
        "BENCHMARK ink through JNI: %d points, enter %.1f ns/point, read back %.1f ns/entry",
        points, (double) bestEnter / points, (double) bestRead / entries));
  }
}
