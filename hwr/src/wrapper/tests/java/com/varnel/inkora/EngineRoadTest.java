package com.varnel.inkora;

import static org.junit.Assert.assertArrayEquals;
import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertNotEquals;
import static org.junit.Assert.assertNull;
import static org.junit.Assert.assertTrue;
import static org.junit.Assert.fail;

import java.io.File;
import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.util.Arrays;
import java.util.List;
import org.junit.Before;
import org.junit.BeforeClass;
import org.junit.Rule;
import org.junit.Test;
import org.junit.rules.TemporaryFolder;

/** The road of a recognition request from Java, with packages the test writes. */
public class EngineRoadTest extends EngineSession {
  private static final int EN_US = 0;
  private static final int VI_VN = 30;
  private static final int KO_KR = 101;
  private static final String CLEF = "\uD834\uDD1E"; // U+1D11E as a surrogate pair

  @Rule public TemporaryFolder tmp = new TemporaryFolder();

  @BeforeClass
  public static void registerModules() {
    LogProbe.registerTestModules();
  }

  @Before
  public void setUp() throws IOException {
    assertEquals(0, INKORA.SetUseDownloadResourcePath(false));
    useDirectories(tmp.newFolder(), tmp.newFolder());
    createObjects();
  }

  private static void useDirectories(File res, File dl) {
    assertEquals(0, INKORA.SetExternalResourcePath(chars(res.getPath())));
    assertEquals(0, INKORA.SetExtendExternalResourcePath(chars(dl.getPath())));
  }

  /** A package directory "name" holding a manifest with the test pipeline. */
  static void writePackage(File dir, String name, String recognizer) throws IOException {
    File pkg = new File(dir, name);
    assertTrue(pkg.mkdirs());
    String manifest =
        "{\"Version\": \"1.9.6\", \"LineSegmenter\": [{\"Module\": \"InkoraTestLineSegmenter\"}],"
            + " \"Recognizer\": [{\"Module\": \"" + recognizer + "\"}]}";
    Files.write(new File(pkg, "manifest.json").toPath(), manifest.getBytes(StandardCharsets.UTF_8));
  }

  private void stroke(int... xy) {
    for (int i = 0; i < xy.length; i += 2) {
      assertEquals(1, INKORA.AddPoint(ink, xy[i], xy[i + 1]));
    }
    assertEquals(1, INKORA.EndStroke(ink));
  }

  /** Two strokes: one in the upper line, one in the lower (y >= 1000). */
  private void twoStrokes() {
    stroke(10, 10, 20, 15, 30, 20);
    stroke(10, 1100, 20, 1120);
  }

  private String firstCandidate() {
    long line = INKORA.GetLine(result, 0);
    long block = INKORA.GetBlock(line, 0);
    return INKORA.GetCandidate(block, 0);
  }

  private int[] strokeIndices(long block) {
    int n = INKORA.GetStrokeSize(block);
    int[] out = new int[n];
    assertEquals(0, INKORA.GetStrokeIndices(block, out, n));
    return out;
  }

  @Test
  public void createTwiceCloseTwiceAndCreateAgain() {
    assertEquals(12, INKORA.Create(""));
    assertEquals(0, INKORA.Close());
    assertEquals(8, INKORA.Close());
    assertEquals(0, INKORA.Create(""));
  }

  @Test
  public void twoLinesPointByPointRecognizedAndReadBack() throws IOException {
    File res = tmp.newFolder();
    useDirectories(res, tmp.newFolder());
    writePackage(res, "en_US.hdb", "InkoraTestRecognizer");
    assertEquals(0, INKORA.SetRecognitionMode(setting, 3));
    assertEquals(0, INKORA.AddLanguage(setting, EN_US, 0x2));
    assertEquals(1, INKORA.GetLanguageSize(setting));
    assertEquals(0, INKORA.SetAttribute(setting));

    twoStrokes();
    assertEquals(7, INKORA.GetInkCount(ink)); // 5 points and 2 stroke ends
    InkPoint p = new InkPoint();
    int[][] expected = {{10, 10}, {20, 15}, {30, 20}, {-1, 0}, {10, 1100}, {20, 1120}, {-1, 0}};
    for (int i = 0; i < expected.length; i++) {
      assertEquals(1, INKORA.GetInkPoint(ink, i, p));
      assertArrayEquals("entry " + i, expected[i], new int[] {p.x, p.y});
    }
    assertEquals(0, INKORA.GetInkPoint(ink, 7, p));
    assertEquals(0, INKORA.GetInkPoint(ink, -1, p));
    assertEquals(0, INKORA.GetInkPoint(ink, 0, null));
    try {
      INKORA.GetInkPoint(ink, 0, new Object());
      fail("an object without int fields x and y cannot take a point");
    } catch (NoSuchFieldError missingField) {
      // Reported to Java; the next read works.
    }
    assertEquals(1, INKORA.GetInkPoint(ink, 4, p));
    assertArrayEquals(new int[] {10, 1100}, new int[] {p.x, p.y});

    assertEquals(0, INKORA.RecognizeWithContext(ink, result));
    assertEquals(2, INKORA.GetLineSize(result));
    for (int l = 0; l < 2; l++) {
      long line = INKORA.GetLine(result, l);
      assertNotEquals(0L, line);
      assertEquals(1, INKORA.GetBlockSize(line));
      long block = INKORA.GetBlock(line, 0);
      assertEquals(2, INKORA.GetCandidateSize(block));
      assertEquals("R" + CLEF + "0", INKORA.GetCandidate(block, 0));
      assertEquals("Rb0", INKORA.GetCandidate(block, 1));
      assertNull(INKORA.GetCandidate(block, 2));
      assertNull(INKORA.GetCandidate(block, -1));
      // Stroke numbers of the whole ink, not of the line.
      assertArrayEquals(new int[] {l}, strokeIndices(block));
      assertEquals(0L, INKORA.GetBlock(line, 1));
      assertEquals(0L, INKORA.GetBlock(line, -1));
    }
    assertEquals(0L, INKORA.GetLine(result, 2));
    assertEquals(0L, INKORA.GetLine(result, -1));

    // Stroke index reads: count and array length are checked.
    long block = INKORA.GetBlock(INKORA.GetLine(result, 0), 0);
    int[] out = {7, 7};
    assertEquals(4, INKORA.GetStrokeIndices(block, out, 2));
    assertEquals(4, INKORA.GetStrokeIndices(block, out, 0));
    assertEquals(4, INKORA.GetStrokeIndices(block, new int[0], 1));
    assertEquals(4, INKORA.GetStrokeIndices(block, out, -1));
    assertArrayEquals(new int[] {7, 7}, out);
    assertEquals(6, INKORA.GetStrokeIndices(block, null, 1));

    // The candidate count applies at the next recognition.
    assertEquals(0, INKORA.SetCandidateSize(setting, 1));
    assertEquals(0, INKORA.SetAttribute(setting));
    assertEquals(0, INKORA.RecognizeWithContext(ink, result));
    assertEquals(1, INKORA.GetCandidateSize(INKORA.GetBlock(INKORA.GetLine(result, 0), 0)));
  }

  /**
   * A line the recognizer cannot read comes back from the natives as one block without candidates
   * whose stroke indices are that line's strokes; the other line is read and the call answers 0.
   * With no line read it answers 1, the empty line naming its strokes.
   */
  @Test
  public void unreadLineNamesItsStrokes() throws IOException {
    File res = tmp.newFolder();
    useDirectories(res, tmp.newFolder());
    writePackage(res, "en_US.hdb", "InkoraTestUpperRowRecognizer");
    assertEquals(0, INKORA.AddLanguage(setting, EN_US, 0x2));
    assertEquals(0, INKORA.SetAttribute(setting));
    stroke(10, 10, 20, 15); // 0: upper line
    stroke(10, 1100, 20, 1120); // 1: lower line, cannot be read
    stroke(40, 10, 50, 15); // 2: upper line
    stroke(40, 1100, 50, 1120); // 3: lower line
    assertEquals(0, INKORA.RecognizeWithContext(ink, result));
    assertEquals(2, INKORA.GetLineSize(result));
    long upper = INKORA.GetLine(result, 0);
    assertEquals(2, INKORA.GetBlockSize(upper));
    for (int b = 0; b < 2; b++) {
      long block = INKORA.GetBlock(upper, b);
      assertEquals("U" + CLEF + b, INKORA.GetCandidate(block, 0));
      assertArrayEquals(new int[] {2 * b}, strokeIndices(block));
    }
    long lower = INKORA.GetLine(result, 1);
    assertEquals(1, INKORA.GetBlockSize(lower));
    long empty = INKORA.GetBlock(lower, 0);
    assertEquals(0, INKORA.GetCandidateSize(empty));
    assertArrayEquals(new int[] {1, 3}, strokeIndices(empty));

    assertEquals(0, INKORA.InkClear(ink));
    stroke(10, 1100, 20, 1120);
    assertEquals(1, INKORA.RecognizeWithContext(ink, result));
    assertEquals(1, INKORA.GetLineSize(result));
    empty = INKORA.GetBlock(INKORA.GetLine(result, 0), 0);
    assertEquals(0, INKORA.GetCandidateSize(empty));
    assertArrayEquals(new int[] {0}, strokeIndices(empty));
  }

  @Test
  public void inkBufferAndClear() throws IOException {
    // Each ink collects its own pending stroke: ending or clearing another
    // ink neither takes nor drops it.
    long other = INKORA.CreateInkObject();
    assertEquals(1, INKORA.AddPoint(ink, 1, 2));
    assertEquals(1, INKORA.EndStroke(other)); // other has no pending points
    assertEquals(0, INKORA.GetInkCount(other));
    assertEquals(0, INKORA.InkClear(other));
    assertEquals(1, INKORA.EndStroke(ink));
    assertEquals(2, INKORA.GetInkCount(ink));
    assertEquals(1, INKORA.EndStroke(ink)); // empty pending stroke: nothing added
    assertEquals(2, INKORA.GetInkCount(ink));
    assertEquals(1, INKORA.AddPoint(ink, 5, 6));
    assertEquals(0, INKORA.InkClear(ink));
    assertEquals(0, INKORA.GetInkCount(ink));
    assertEquals(1, INKORA.EndStroke(ink)); // the cleared point is gone
    assertEquals(0, INKORA.GetInkCount(ink));
    INKORA.DestroyInkObject(other);
  }

  /**
   * AddPoint answers 1 or 0 only: a point past the stroke's 65,536 (or the ink's 131,072), or a
   * coordinate out of range, answers 0 and is not stored; the stroke can still be ended. Before,
   * a full stroke answered -1, which a Java class declaring the native boolean reads as true.
   */
  @Test
  public void refusedPointsAnswerZero() {
    final int edge = 1 << 20;
    final int[][] refused = {
        {Integer.MIN_VALUE, 0},
        {0, Integer.MAX_VALUE},
        {edge, 0},
        {0, -edge - 1},
    };
    for (int[] p : refused) {
      assertEquals(p[0] + "," + p[1], 0, INKORA.AddPoint(ink, p[0], p[1]));
    }
    assertEquals(1, INKORA.AddPoint(ink, -edge, edge - 1));
    assertEquals(1, INKORA.EndStroke(ink));
    assertEquals(2, INKORA.GetInkCount(ink));

    final int stroke = 65536;
    assertEquals(0, INKORA.InkClear(ink));
    for (int k = 0; k < 2; ++k) {
      int stored = 0;
      for (int i = 0; i < stroke; ++i) stored += INKORA.AddPoint(ink, i, k * 2000 + (i & 1023));
      assertEquals(stroke, stored);
      // The stroke is full: the next point is refused, the stroke ends whole.
      assertEquals(0, INKORA.AddPoint(ink, 1, 1));
      if (k == 0) {
        assertEquals(1, INKORA.EndStroke(ink));
        assertEquals(stroke + 1, INKORA.GetInkCount(ink));
      }
    }
    // Full stroke and full ink: ending the stroke stores it, and the ink
    // still takes no point.
    assertEquals(1, INKORA.EndStroke(ink));
    assertEquals(2 * stroke + 2, INKORA.GetInkCount(ink));
    assertEquals(0, INKORA.AddPoint(ink, 1, 1));
  }

  private static final class PathCase {
    final String name;
    final int mode;
    final int language;
    final int type;
    final String[] resFiles;
    final String[] dlFiles;
    final boolean download;
    final int code;
    final char mark;

    PathCase(String name, int mode, int language, int type, String[] resFiles, String[] dlFiles,
        boolean download, int code, char mark) {
      this.name = name;
      this.mode = mode;
      this.language = language;
      this.type = type;
      this.resFiles = resFiles;
      this.dlFiles = dlFiles;
      this.download = download;
      this.code = code;
      this.mark = mark;
    }
  }

  private static String[] files(String... f) {
    return f;
  }

  /** SetAttribute opens exactly the package name built from mode, language and type. */
  @Test
  public void attributeLoadsThePackageNamedByTheSetting() throws IOException {
    PathCase[] cases = {
      new PathCase("plain", 1, EN_US, 0x2, files("en_US.hdb"), files(), false, 0, 'R'),
      new PathCase("mode0 wants _sp", 0, EN_US, 0x2, files("en_US.hdb"), files(), false, 6, ' '),
      new PathCase("mode0 _sp", 0, EN_US, 0x2, files("en_US_sp.hdb"), files(), false, 0, 'R'),
      new PathCase("korean zh ol", 2, KO_KR, 0x100000, files("ko_KR_zh_ol.hdb"), files(), false, 0, 'R'),
      new PathCase("korean needs zh", 2, KO_KR, 0x100000, files("ko_KR_ol.hdb", "ko_KR_zh.hdb"), files(), false, 6, ' '),
      new PathCase("vietnamese single", 0, VI_VN, 0x2, files("vi_VN_single.hdb"), files(), false, 0, 'R'),
      new PathCase("download first", 1, EN_US, 0x2, files("en_US.hdb"), files("en_US.hdb"), true, 0, 'D'),
      new PathCase("download falls back", 1, EN_US, 0x2, files("en_US.hdb"), files(), true, 0, 'R'),
      new PathCase("download only when asked", 1, EN_US, 0x2, files(), files("en_US.hdb"), false, 6, ' '),
      new PathCase("download gone", 1, EN_US, 0x2, files(), files(), true, 6, ' '),
      new PathCase("unknown language", 1, 61, 0x2, files("en_US.hdb"), files(), false, 6, ' '),
    };
    for (PathCase c : cases) {
      File res = tmp.newFolder();
      File dl = tmp.newFolder();
      for (String f : c.resFiles) {
        writePackage(res, f, "InkoraTestRecognizer");
      }
      for (String f : c.dlFiles) {
        writePackage(dl, f, "InkoraTestDownloadRecognizer");
      }
      useDirectories(res, dl);
      assertEquals(0, INKORA.SetUseDownloadResourcePath(c.download));
      long s = INKORA.CreateSettingObject();
      assertEquals(0, INKORA.SetRecognitionMode(s, c.mode));
      assertEquals(0, INKORA.AddLanguage(s, c.language, c.type));
      assertEquals(c.name, c.code, INKORA.SetAttribute(s));
      if (c.code == 0) {
        assertEquals(0, INKORA.InkClear(ink));
        stroke(1, 1, 5, 5);
        assertEquals(c.name, 0, INKORA.RecognizeWithContext(ink, result));
        assertEquals(c.name, c.mark, firstCandidate().charAt(0));
      }
      INKORA.DestroySettingObject(s);
    }
  }

  /**
   * Each failed application leaves text recognition unavailable (8) until one succeeds again.
   */
  @Test
  public void failedApplicationLeavesTextUnavailable() throws IOException {
    twoStrokes();
    assertEquals(8, INKORA.RecognizeWithContext(ink, result)); // nothing applied yet

    File res = tmp.newFolder();
    useDirectories(res, tmp.newFolder());
    writePackage(res, "en_US.hdb", "InkoraTestRecognizer");
    assertEquals(0, INKORA.SetRecognitionMode(setting, 3));
    assertEquals(0, INKORA.AddLanguage(setting, EN_US, 0x2));
    assertEquals(0, INKORA.SetAttribute(setting));

    assertEquals(0, INKORA.RecognizeWithContext(ink, result));
    long bad = INKORA.CreateSettingObject();
    assertEquals(6, INKORA.SetAttribute(bad)); // no language
    assertEquals(8, INKORA.RecognizeWithContext(ink, result));
    assertEquals(0, INKORA.SetAttribute(setting));
    assertEquals(0, INKORA.RecognizeWithContext(ink, result));
    assertEquals(0, INKORA.AddLanguage(bad, EN_US, 0x2));
    assertEquals(0, INKORA.SetRecognitionMode(bad, 0));
    assertEquals(6, INKORA.SetAttribute(bad)); // no en_US_sp.hdb
    assertEquals(8, INKORA.RecognizeWithContext(ink, result));
    assertEquals(0, INKORA.SetAttribute(setting));
    assertEquals(0, INKORA.SetRecognitionMode(bad, 1));
    assertEquals(0, INKORA.AddLanguage(bad, EN_US, 0x200000));
    assertEquals(1, INKORA.SetAttribute(bad)); // no gesture model
    assertEquals(8, INKORA.RecognizeWithContext(ink, result));
    INKORA.DestroySettingObject(bad);

    // Applied again, the first setting works, with its own ink type (two lines).
    assertEquals(0, INKORA.SetAttribute(setting));
    assertEquals(0, INKORA.RecognizeWithContext(ink, result));
    assertEquals(2, INKORA.GetLineSize(result));
  }

  @Test
  public void staleAndMismatchedHandlesAreRefused() throws IOException {
    File res = tmp.newFolder();
    useDirectories(res, tmp.newFolder());
    writePackage(res, "en_US.hdb", "InkoraTestRecognizer");
    assertEquals(0, INKORA.AddLanguage(setting, EN_US, 0x2));
    assertEquals(0, INKORA.SetAttribute(setting));
    stroke(1, 1, 2, 2);
    assertEquals(0, INKORA.RecognizeWithContext(ink, result));
    long line = INKORA.GetLine(result, 0);
    long block = INKORA.GetBlock(line, 0);
    assertEquals(1, INKORA.GetBlockSize(line));

    // Handles of one kind are not accepted as another.
    assertEquals(6, INKORA.GetLineSize(ink));
    assertEquals(6, INKORA.SetAttribute(result));
    assertEquals(-1, INKORA.GetInkCount(setting));
    assertEquals(0, INKORA.GetBlockSize(block));
    assertEquals(0, INKORA.GetCandidateSize(line));
    assertEquals(6, INKORA.RecognizeWithContext(result, ink));

    long deadInk = INKORA.CreateInkObject();
    INKORA.DestroyInkObject(deadInk);
    INKORA.DestroyInkObject(deadInk);
    assertEquals(0, INKORA.AddPoint(deadInk, 1, 1));
    assertEquals(0, INKORA.EndStroke(deadInk));
    assertEquals(-1, INKORA.GetInkCount(deadInk));
    assertEquals(6, INKORA.RecognizeWithContext(deadInk, result));

    INKORA.DestroyResultObject(result);
    INKORA.DestroyResultObject(result);
    assertEquals(6, INKORA.GetLineSize(result));
    assertEquals(0, INKORA.GetBlockSize(line));
    assertEquals(0, INKORA.GetCandidateSize(block));
    assertNull(INKORA.GetCandidate(block, 0));
    assertEquals(6, INKORA.GetStrokeIndices(block, new int[1], 1));
    result = INKORA.CreateResultObject();

    long deadSetting = INKORA.CreateSettingObject();
    INKORA.DestroySettingObject(deadSetting);
    INKORA.DestroySettingObject(deadSetting);
    assertEquals(6, INKORA.SetAttribute(deadSetting));
    assertEquals(2, INKORA.AddLanguage(deadSetting, EN_US, 2));
  }

  @Test
  public void candidateTextBecomesValidUtf16() throws IOException {
    File res = tmp.newFolder();
    useDirectories(res, tmp.newFolder());
    writePackage(res, "en_US.hdb", "InkoraTestOddTextRecognizer");
    assertEquals(0, INKORA.AddLanguage(setting, EN_US, 0x2));
    assertEquals(0, INKORA.SetAttribute(setting));
    stroke(1, 1, 2, 2);
    assertEquals(0, INKORA.RecognizeWithContext(ink, result));
    assertEquals("\uFFFD\uFFFDA\uDBFF\uDFFF", firstCandidate());
  }

  @Test
  public void gestureSettingAnswersWithTheGesture() throws IOException {
    File res = tmp.newFolder();
    useDirectories(res, tmp.newFolder());
    writePackage(res, "en_US.hdb", "InkoraTestRecognizer");
    assertEquals(0, INKORA.AddLanguage(setting, EN_US, 0x2 | 0x200000));
    assertEquals(1, INKORA.SetAttribute(setting)); // no gesture model yet
    assertTrue(LogProbe.writeGestureModel(new File(res, "gesture.hdb").getPath(), 3, 9));
    assertEquals(0, INKORA.SetAttribute(setting));

    stroke(0, 0, 2, 50, 0, 100); // narrow: gesture 3
    assertEquals(0, INKORA.RecognizeWithContext(ink, result));
    assertEquals(1, INKORA.GetLineSize(result));
    long line = INKORA.GetLine(result, 0);
    assertEquals(1, INKORA.GetBlockSize(line));
    long block = INKORA.GetBlock(line, 0);
    assertEquals(1, INKORA.GetCandidateSize(block));
    assertEquals("\u0003", INKORA.GetCandidate(block, 0));
    assertEquals(0, INKORA.GetStrokeSize(block));
    assertEquals(0, INKORA.GetStrokeIndices(block, new int[0], 0));

    // A label outside 1..8 reads as the character 0.
    assertEquals(0, INKORA.InkClear(ink));
    stroke(0, 0, 50, 2, 100, 0);
    assertEquals(0, INKORA.RecognizeWithContext(ink, result));
    assertEquals("\u0000", firstCandidate());

    // Two strokes are no gesture: the text recognizer answers.
    stroke(0, 1100, 100, 1100);
    assertEquals(0, INKORA.RecognizeWithContext(ink, result));
    assertEquals("R" + CLEF + "0", firstCandidate());

    // A text setting applied later turns gestures off.
    long text = INKORA.CreateSettingObject();
    assertEquals(0, INKORA.AddLanguage(text, EN_US, 0x2));
    assertEquals(0, INKORA.SetAttribute(text));
    assertEquals(0, INKORA.InkClear(ink));
    stroke(0, 0, 2, 50, 0, 100);
    assertEquals(0, INKORA.RecognizeWithContext(ink, result));
    assertEquals("R" + CLEF + "0", firstCandidate());
    INKORA.DestroySettingObject(text);
  }

  @Test
  public void userCharSet() {
    assertEquals(0, INKORA.SetUserCharSet(setting, new char[] {'A', 'B', 0, 'C'}));
    assertEquals(0, INKORA.SetUserCharSet(setting, new char[] {'A', 'B'}));
    assertEquals(0, INKORA.SetUserCharSet(setting, new char[0]));
    assertEquals(6, INKORA.SetUserCharSet(setting, null));
  }

  @Test
  public void sdkCallbackSeesTheRoadAtTheChosenLevel() throws IOException {
    File res = tmp.newFolder();
    useDirectories(res, tmp.newFolder());
    writePackage(res, "en_US.hdb", "InkoraTestRecognizer");
    assertEquals(0, INKORA.AddLanguage(setting, EN_US, 0x2));
    assertEquals(0, INKORA.SetAttribute(setting));
    stroke(1, 1, 2, 2);
    assertEquals(0, LogProbe.install());
    try {
      byte[] info = ByteBuffer.allocate(4).order(ByteOrder.nativeOrder()).putInt(3).array();
      assertEquals(0, INKORA.SetParam(0, info));
      LogProbe.take();
      assertEquals(3, INKORA.GetInkCount(ink));
      assertEquals(0, INKORA.RecognizeWithContext(ink, result));
      List<String> lines = Arrays.asList(LogProbe.take());
      assertEquals(lines.toString(), 2, lines.size());
      assertTrue(lines.get(0), lines.get(0).matches("600\\|\\[sdk\\] inkora_impl\\(\\d+\\)->INKORAGetInkCount: count 3\n"));
      assertTrue(lines.get(1), lines.get(1).matches("600\\|\\[sdk\\] inkora_impl\\(\\d+\\)->INKORAecognize: Ink: 0x[0-9a-f]+, Result: 0x[0-9a-f]+\n"));

      byte[] error = ByteBuffer.allocate(4).order(ByteOrder.nativeOrder()).putInt(1).array();
      assertEquals(0, INKORA.SetParam(0, error));
      LogProbe.take();
      assertEquals(0, INKORA.RecognizeWithContext(ink, result));
      assertEquals(6, INKORA.RecognizeWithContext(ink, 0L));
      long empty = INKORA.CreateInkObject();
      assertEquals(1, INKORA.RecognizeWithContext(empty, result)); // 1 is not logged by the bridge
      INKORA.DestroyInkObject(empty);
      lines = Arrays.asList(LogProbe.take());
      assertEquals(lines.toString(), 1, lines.size());
      assertTrue(lines.get(0), lines.get(0).contains("INKORAecognize Failed: 0x00000006"));
    } finally {
      LogProbe.uninstall();
    }
  }
}
