package com.varnel.inkora;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertTrue;

import java.util.function.Predicate;
import org.junit.Before;
import org.junit.Test;

/**
 * The trained cursive package from Java: isolated characters of writers the network never saw,
 * entered point by point through the natives, come back as the written character at least as often
 * as the accuracy floor asks.
 */
public class CursivePackageRoadTest extends EngineSession {
  private static final int EN_US = 0;
  private static final int UPPER_CASE = 0x2;
  private static final int LOWER_CASE = 0x4;
  private static final int DIGITS = 0x40;
  private static final double DIGIT_FLOOR = 0.92;
  private static final double UPPER_CASE_FLOOR = 0.92;
  private static final double LOWER_CASE_FLOOR = 0.85;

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

  /**
   * Enters every character sample of {@code folder} and asks {@code right} of each, with its label,
   * whether it was read right; returns the share read right.
   */
  private double readSamples(String folder, Predicate<String> right) {
    int[] points = CursiveProbe.samplePoints(folder);
    String labels = CursiveProbe.sampleLabels(folder);
    assertTrue(labels.length() >= 50);
    int sample = 0;
    int rightCount = 0;
    INKORA.InkClear(ink);
    for (int i = 0; i < points.length; i += 2) {
      if (points[i] == -2) {
        if (right.test(labels.substring(sample, sample + 1))) {
          rightCount++;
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
    return (double) rightCount / sample;
  }

  /**
   * Pages written very small in a new setting's own mode (pages cut into lines): on 0 every stroke
   * is in exactly one block, and a line that could not be read is one block without candidates
   * naming its strokes; on 1 the result holds nothing or only such lines, naming every stroke once.
   */
  @Test
  public void smallPagesKeepEveryStrokeInOneBlock() {
    assertEquals(0, INKORA.AddLanguage(setting, EN_US, UPPER_CASE | LOWER_CASE));
    assertEquals(0, INKORA.SetAttribute(setting));
    for (int seed = 1; seed <= 2; seed++) {
      int[] points = CursiveProbe.smallPagePoints(seed);
      INKORA.InkClear(ink);
      int strokes = 0;
      for (int i = 0; i < points.length; i += 2) {
        if (points[i] == -1) {
          assertEquals(1, INKORA.EndStroke(ink));
          strokes++;
        } else {
          assertEquals(1, INKORA.AddPoint(ink, points[i], points[i + 1]));
        }
      }
      String page = "page " + seed;
      int code = INKORA.RecognizeWithContext(ink, result);
      assertTrue(page + " answers " + code, code == 0 || code == 1);
      int[] times = new int[strokes];
      int lines = INKORA.GetLineSize(result);
      int emptyLines = 0;
      for (int l = 0; l < lines; l++) {
        long line = INKORA.GetLine(result, l);
        int blocks = INKORA.GetBlockSize(line);
        for (int b = 0; b < blocks; b++) {
          long block = INKORA.GetBlock(line, b);
          int n = INKORA.GetStrokeSize(block);
          int[] indices = new int[n];
          assertEquals(0, INKORA.GetStrokeIndices(block, indices, n));
          if (INKORA.GetCandidateSize(block) == 0) {
            assertEquals(page + ": an empty line holds one block", 1, blocks);
            assertTrue(page + ": an empty line names its strokes", n > 0);
            emptyLines++;
          }
          for (int s : indices) {
            assertTrue(page + ": stroke " + s, s >= 0 && s < strokes);
            times[s]++;
          }
        }
      }
      if (code == 1) {
        assertEquals(page, lines, emptyLines);
      }
      if (lines > 0) {
        for (int s = 0; s < strokes; s++) {
          assertEquals(page + ": blocks naming stroke " + s, 1, times[s]);
        }
      }
    }
  }

  @Test
  public void heldOutDigitsThroughTheNatives() {
    assertEquals(0, INKORA.AddLanguage(setting, EN_US, DIGITS));
    assertEquals(0, INKORA.SetAttribute(setting));
    double rate = readSamples("data/1a", label -> firstCandidate().equals(label));
    System.out.printf("digits (1a) from Java: %.1f%% right%n", 100 * rate);
    assertTrue("digit accuracy " + rate, rate >= DIGIT_FLOOR);
  }

  /**
   * Mode 0 asks for single characters (the package "en_US_sp"): every sample of {@code folder}
   * gives one block of as many candidates as asked, each one character matching {@code pattern},
   * and the first candidate is the written character at least as often as {@code floor} asks.
   */
  private void checkSingleCharacters(
      String name, String folder, int type, String pattern, double floor) {
    final int asked = 5;
    assertEquals(0, INKORA.SetRecognitionMode(setting, 0));
    assertEquals(0, INKORA.SetCandidateSize(setting, asked));
    assertEquals(0, INKORA.AddLanguage(setting, EN_US, type));
    assertEquals(0, INKORA.SetAttribute(setting));
    double rate =
        readSamples(
            folder,
            label -> {
              assertEquals(0, INKORA.RecognizeWithContext(ink, result));
              assertEquals(1, INKORA.GetLineSize(result));
              long line = INKORA.GetLine(result, 0);
              assertEquals(label, 1, INKORA.GetBlockSize(line));
              long block = INKORA.GetBlock(line, 0);
              assertEquals(label, asked, INKORA.GetCandidateSize(block));
              for (int c = 0; c < asked; c++) {
                String text = INKORA.GetCandidate(block, c);
                assertTrue(label + " read as " + text, text.matches(pattern));
              }
              return INKORA.GetCandidate(block, 0).equals(label);
            });
    System.out.printf("%s as single characters from Java: %.1f%% right%n", name, 100 * rate);
    assertTrue(name + " accuracy " + rate, rate >= floor);
  }

  @Test
  public void heldOutUpperCaseLettersAsSingleCharacters() {
    checkSingleCharacters("upper-case letters (1b)", "data/1b", UPPER_CASE, "[A-Z]",
        UPPER_CASE_FLOOR);
  }

  @Test
  public void heldOutLowerCaseLettersAsSingleCharacters() {
    checkSingleCharacters("lower-case letters (1c)", "data/1c", LOWER_CASE, "[a-z]",
        LOWER_CASE_FLOOR);
  }
}
