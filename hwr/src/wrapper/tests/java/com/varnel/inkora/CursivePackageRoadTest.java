package com.varnel.inkora;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertTrue;

import org.junit.Before;
import org.junit.Test;

/**
 * The trained cursive package from Java: isolated digits of writers the network never saw, entered
 * point by point through the natives, come back as the written digit at least as often as the
 * accuracy floor asks.
 */
public class CursivePackageRoadTest extends EngineSession {
  private static final int EN_US = 0;
  private static final int DIGITS = 0x40;
  private static final double DIGIT_FLOOR = 0.88;

  @Before
  public void setUp() {
    open(CursiveProbe.packageRoot());
  }

  private String firstCandidate() {
    assertEquals(0, INKORA.RecognizeWithContext(ink, result));
    for (int l = 0; l < INKORA.GetLineSize(result); l++) {
      long line = INKORA.GetLine(result, l);
      for (int b = 0; b < INKORA.GetBlockSize(line); b++) {
        long block = INKORA.GetBlock(line, b);
        if (INKORA.GetCandidateSize(block) > 0) {
          return INKORA.GetCandidate(block, 0);
        }
      }
    }
    return "";
  }

  @Test
  public void heldOutDigitsThroughTheNatives() {
    assertEquals(0, INKORA.AddLanguage(setting, EN_US, DIGITS));
    assertEquals(0, INKORA.SetAttribute(setting));
    int[] points = CursiveProbe.samplePoints("data/1a");
    String labels = CursiveProbe.sampleLabels("data/1a");
    assertTrue(labels.length() >= 50);
    int sample = 0;
    int right = 0;
    INKORA.InkClear(ink);
    for (int i = 0; i < points.length; i += 2) {
      if (points[i] == -2) {
        if (firstCandidate().equals(labels.substring(sample, sample + 1))) {
          right++;
        }
        sample++;
        INKORA.InkClear(ink);
      } else if (points[i] == -1) {
        assertEquals(1, INKORA.EndStroke(ink));
      } else {
        assertEquals(1, INKORA.AddPoint(ink, points[i], points[i + 1]));
      }
    }
    assertEquals(labels.length(), sample);
    double rate = (double) right / sample;
    System.out.printf("digits (1a) from Java: %d of %d right (%.1f%%)%n", right, sample, 100 * rate);
    assertTrue("digit accuracy " + rate, rate >= DIGIT_FLOOR);
  }
}
