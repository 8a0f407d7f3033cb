package com.varnel.inkora;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertNotEquals;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.Comparator;
import java.util.stream.Stream;
import org.junit.After;
import org.junit.Before;
import org.junit.Test;

/**
 * The Tarvo recognizer from Java, with a package the test writes: a line of more strokes than the
 * engine reads is an error, not an answer naming strokes the engine never read; a line drawn above
 * and left of the origin, or far from it, is read as where a device puts it.
 */
public class TarvoLongInkRoadTest extends EngineSession {
  private static final int EN_US = 0;
  private static final int DIGITS = 0x40;
  private Path root;

  @Before
  public void setUp() throws IOException {
    root = Files.createTempDirectory("tarvo_jni_");
    Path tarvo = root.resolve("en_US.hdb").resolve("Tarvo");
    Files.createDirectories(tarvo);
    Files.write(root.resolve("en_US.hdb").resolve("manifest.json"),
        "{\"Version\": \"1.9.6\", \"Recognizer\": [{\"Module\": \"Tarvo\"}]}".getBytes(
            StandardCharsets.UTF_8));
    Files.copy(Paths.get(TarvoProbe.latinModel()), tarvo.resolve("latin_1.mod"));
    open(root.toString());
    assertEquals(0, INKORA.SetRecognitionMode(setting, 1));
    assertEquals(0, INKORA.AddLanguage(setting, EN_US, DIGITS));
    assertEquals(0, INKORA.SetAttribute(setting));
  }

  @After
  public void removePackage() throws IOException {
    try (Stream<Path> paths = Files.walk(root)) {
      paths.sorted(Comparator.reverseOrder()).forEach(p -> p.toFile().delete());
    }
  }

  /** Enters {@code strokes} upright bars, four to a word, and recognises them. */
  private int recognizeBars(int strokes) {
    return recognizeBars(strokes, 0, 0);
  }

  /** The same, every point moved by ({@code dx}, {@code dy}). */
  private int recognizeBars(int strokes, int dx, int dy) {
    INKORA.InkClear(ink);
    int x = 0;
    for (int s = 0; s < strokes; s++) {
      for (int p = 0; p < 5; p++) {
        assertEquals(1, INKORA.AddPoint(ink, x + dx, 10 * p + dy));
      }
      assertEquals(1, INKORA.EndStroke(ink));
      x += (s + 1) % 4 == 0 ? 120 : 30;
    }
    return INKORA.RecognizeWithContext(ink, result);
  }

  /** The number of stroke indices the answer's blocks name. */
  private int namedStrokes() {
    int named = 0;
    for (int l = 0; l < INKORA.GetLineSize(result); l++) {
      long line = INKORA.GetLine(result, l);
      for (int b = 0; b < INKORA.GetBlockSize(line); b++) {
        named += INKORA.GetStrokeSize(INKORA.GetBlock(line, b));
      }
    }
    return named;
  }

  /** The number of stroke indices that blocks with a reading name. */
  private int readStrokes() {
    int read = 0;
    for (int l = 0; l < INKORA.GetLineSize(result); l++) {
      long line = INKORA.GetLine(result, l);
      for (int b = 0; b < INKORA.GetBlockSize(line); b++) {
        long block = INKORA.GetBlock(line, b);
        if (INKORA.GetCandidateSize(block) > 0) {
          read += INKORA.GetStrokeSize(block);
        }
      }
    }
    return read;
  }

  /** The first reading of every block of the answer, blocks joined by "|". */
  private String firstReadings() {
    StringBuilder read = new StringBuilder();
    for (int l = 0; l < INKORA.GetLineSize(result); l++) {
      long line = INKORA.GetLine(result, l);
      for (int b = 0; b < INKORA.GetBlockSize(line); b++) {
        read.append(read.length() == 0 ? "" : "|").append(INKORA.GetCandidate(INKORA.GetBlock(line, b), 0));
      }
    }
    return read.toString();
  }

  @Test
  public void aLineAboveAndLeftOfTheOriginIsReadAlike() {
    assertEquals(0, recognizeBars(8));
    String there = firstReadings();
    assertEquals("1111 1111", there);
    // Before, every stroke's box reached to the origin and the two words were read as one.
    assertEquals(0, recognizeBars(8, -5000, -3000));
    assertEquals(there, firstReadings());
    assertEquals(8, namedStrokes());
  }

  @Test
  public void aSmallLineFarFromTheOriginIsReadAlike() {
    assertEquals(0, recognizeBars(8));
    String there = firstReadings();
    // Anywhere within the coordinates a point takes (up to 1,048,575 either way). Before, any
    // coordinate beyond 32,767 either way failed the call, however small the ink.
    int[][] places = {{40000, 40000}, {-1000000, -1000000}, {1048000, -1048000}};
    for (int[] at : places) {
      assertEquals(0, recognizeBars(8, at[0], at[1]));
      assertEquals(there, firstReadings());
      assertEquals(8, namedStrokes());
    }
  }

  @Test
  public void aLineBeyondTheEnginesStrokesIsAnError() {
    assertEquals(0, recognizeBars(20));
    assertEquals(20, namedStrokes());
    // 120 strokes: the engine reads 99 (and 20 words). Before, the answer was 0 with a block
    // naming all 120 strokes. Now no reading names a stroke: the line that could not be read
    // is one block without candidates that names the strokes it stands for.
    assertNotEquals(0, recognizeBars(120));
    assertEquals(0, readStrokes());
    assertEquals(120, namedStrokes());
  }
}
