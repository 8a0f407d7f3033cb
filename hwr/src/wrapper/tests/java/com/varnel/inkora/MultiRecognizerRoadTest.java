package com.varnel.inkora;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertNotNull;
import static org.junit.Assert.assertTrue;

import java.io.File;
import java.io.IOException;
import java.util.HashSet;
import java.util.Set;
import org.junit.Before;
import org.junit.Rule;
import org.junit.Test;
import org.junit.rules.TemporaryFolder;

/**
 * A package naming "MultiRecognizer" from Java: a UNIPEN line written out of order goes through
 * two cursive sub-recognizers, word extraction and the language model, and the blocks come back
 * in reading order with the input's stroke numbers.
 */
public class MultiRecognizerRoadTest extends EngineSession {
  private static final int EN_US = 0;

  @Rule public TemporaryFolder tmp = new TemporaryFolder();

  @Before
  public void setUp() throws IOException {
    File res = tmp.newFolder();
    assertTrue(MultiProbe.writePackage(new File(res, "en_US.hdb").getPath()));
    open(res.getPath());
  }

  @Test
  public void unipenLineThroughTheNatives() {
    // Upper- and lower-case letters: the networks' classes are a to e.
    assertEquals(0, INKORA.AddLanguage(setting, EN_US, 0x2));
    assertEquals(0, INKORA.AddLanguage(setting, EN_US, 0x4));
    assertEquals(0, INKORA.SetAttribute(setting));
    int[] points = MultiProbe.linePoints();
    int[] wordOfStroke = MultiProbe.wordOfStroke();
    assertTrue(wordOfStroke.length >= 3);
    for (int i = 0; i < points.length; i += 2) {
      if (points[i] == -1 && points[i + 1] == -1) {
        assertEquals(1, INKORA.EndStroke(ink));
      } else {
        assertEquals(1, INKORA.AddPoint(ink, points[i], points[i + 1]));
      }
    }

    assertEquals(0, INKORA.RecognizeWithContext(ink, result));
    int lines = INKORA.GetLineSize(result);
    assertTrue(lines >= 1);
    Set<Integer> named = new HashSet<>();
    int blocks = 0;
    int previousLastWord = 0;
    for (int l = 0; l < lines; l++) {
      long line = INKORA.GetLine(result, l);
      for (int b = 0; b < INKORA.GetBlockSize(line); b++) {
        long block = INKORA.GetBlock(line, b);
        blocks++;
        assertTrue(INKORA.GetCandidateSize(block) >= 1);
        String text = INKORA.GetCandidate(block, 0);
        assertNotNull(text);
        assertFalse(text.isEmpty());
        int n = INKORA.GetStrokeSize(block);
        int[] strokes = new int[n];
        if (n > 0) {
          assertEquals(0, INKORA.GetStrokeIndices(block, strokes, n));
        }
        // Reading order: no written word of a block lies right of one of the
        // next block (the ink was entered right word first).
        int firstWord = Integer.MAX_VALUE;
        int lastWord = -1;
        for (int s : strokes) {
          assertTrue("stroke " + s, s >= 0 && s < wordOfStroke.length);
          assertTrue("stroke " + s + " named twice", named.add(s));
          firstWord = Math.min(firstWord, wordOfStroke[s]);
          lastWord = Math.max(lastWord, wordOfStroke[s]);
        }
        if (n > 0) {
          assertTrue("block " + b + " out of reading order", firstWord >= previousLastWord);
          previousLastWord = lastWord;
        }
      }
    }
    assertTrue(blocks >= 3);
    // Every input stroke is in a block.
    assertEquals(wordOfStroke.length, named.size());
  }
}
