package com.varnel.inkora;

import static org.junit.Assert.assertArrayEquals;
import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertNotEquals;
import static org.junit.Assert.assertTrue;
import static org.junit.Assert.fail;

import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Comparator;
import java.util.List;
import java.util.stream.Stream;
import org.junit.After;
import org.junit.Before;
import org.junit.Test;

/**
 * The bridge from a real JVM when memory runs out in the native library: each native answers
 * its documented code and leaves the engine as it was, or does its whole work.
 */
public class OutOfMemoryBridgeTest {
  private static final int[] RULES = {MemoryProbe.FROM, MemoryProbe.ONLY};
  // More allocations than any native here makes.
  private static final int MAX_ALLOCATIONS = 5000;

  private Path res;
  private long ink;
  private long result;
  private long setting;

  private interface Call {
    int run();
  }

  private interface Check {
    void after(int code, String at);
  }

  private static char[] path(String s) {
    return (s + "\0").toCharArray();
  }

  /**
   * Runs call once with its first native allocation refused by the rule, once with its second,
   * and so on, until a run had none refused; prepare (with memory) comes before each run and
   * check after it. Returns the number of allocations the call makes.
   */
  private static int atEveryAllocation(int rule, Runnable prepare, Call call, Check check) {
    for (int nth = 1; nth <= MAX_ALLOCATIONS; ++nth) {
      prepare.run();
      MemoryProbe.refuse(rule, nth);
      int code = call.run();
      int refused = MemoryProbe.stop();
      check.after(code, (rule == MemoryProbe.FROM ? "from " : "only ") + nth);
      if (refused == 0) {
        return nth - 1;
      }
    }
    fail("more than " + MAX_ALLOCATIONS + " allocations");
    return MAX_ALLOCATIONS;
  }

  private static List<int[]> entries(long ink) {
    List<int[]> entries = new ArrayList<>();
    InkPoint p = new InkPoint();
    for (int i = 0; INKORA.GetInkPoint(ink, i, p) == 1; ++i) {
      entries.add(new int[] {p.x, p.y});
    }
    return entries;
  }

  private static void assertEntries(String at, List<int[]> expected, List<int[]> actual) {
    assertEquals(at, expected.size(), actual.size());
    for (int i = 0; i < expected.size(); ++i) {
      assertArrayEquals(at + ", entry " + i, expected.get(i), actual.get(i));
    }
  }

  private static List<int[]> ended(List<int[]> before, int[][] stroke) {
    List<int[]> after = new ArrayList<>(before);
    after.addAll(Arrays.asList(stroke));
    after.add(new int[] {-1, 0});
    return after;
  }

  private static int[][] points(int count, int x0) {
    int[][] points = new int[count][];
    for (int i = 0; i < count; ++i) {
      points[i] = new int[] {x0 + i, i & 7};
    }
    return points;
  }

  private static void stroke(long ink, int[][] points) {
    for (int[] p : points) {
      assertEquals(1, INKORA.AddPoint(ink, p[0], p[1]));
    }
    assertEquals(1, INKORA.EndStroke(ink));
  }

  @Before
  public void setUp() throws IOException {
    MemoryProbe.silenceLogs();
    LogProbe.registerTestModules();
    res = Files.createTempDirectory("inkora_oom_java");
    Path pkg = Files.createDirectories(res.resolve("en_US.hdb"));
    Files.write(
        pkg.resolve("manifest.json"),
        ("{\"Version\": \"1.9.6\", \"LineSegmenter\": [{\"Module\": \"InkoraTestLineSegmenter\"}], "
                + "\"Recognizer\": [{\"Module\": \"InkoraTestRecognizer\"}]}")
            .getBytes(StandardCharsets.UTF_8));
    assertEquals(0, INKORA.SetExternalResourcePath(path(res.toString())));
    assertEquals(0, INKORA.Create(""));
    ink = INKORA.CreateInkObject();
    result = INKORA.CreateResultObject();
    setting = INKORA.CreateSettingObject();
    assertNotEquals(0L, ink);
    assertNotEquals(0L, result);
    assertNotEquals(0L, setting);
  }

  @After
  public void tearDown() throws IOException {
    INKORA.DestroySettingObject(setting);
    INKORA.DestroyResultObject(result);
    INKORA.DestroyInkObject(ink);
    INKORA.Close();
    try (Stream<Path> walk = Files.walk(res)) {
      walk.sorted(Comparator.reverseOrder()).forEach(p -> p.toFile().delete());
    }
  }

  /** A path that cannot be stored answers 3 and the old one stays. Before, the native said 0. */
  @Test
  public void pathThatCannotBeStoredAnswers3() {
    for (int rule : RULES) {
      // Longer each time: the stored string keeps the storage it grew to.
      String longPath = "/opt/engines/" + "d".repeat(40 * (rule + 1));
      int made =
          atEveryAllocation(
              rule,
              () -> assertEquals(0, INKORA.SetExternalLibraryPath(path("/lib"))),
              () -> INKORA.SetExternalLibraryPath(path(longPath)),
              (code, at) -> {
                if (code == 0) {
                  assertEquals(at, longPath, LogProbe.directory(0));
                } else {
                  assertEquals(at, 3, code);
                  assertEquals(at, "/lib", LogProbe.directory(0));
                }
              });
      assertTrue(made > 0);
    }
  }

  /**
   * A stroke the ink cannot take is refused whole (0) and the ink stays as it was; one it takes
   * is stored whole (1); the next stroke is one of its own either way.
   */
  @Test
  public void strokeIsStoredWholeOrDropped() {
    int[][] first = points(3, 0);
    int[][] pending = points(64, 100);
    List<List<int[]>> before = new ArrayList<>();
    for (int rule : RULES) {
      int made =
          atEveryAllocation(
              rule,
              () -> {
                INKORA.DestroyInkObject(ink);
                ink = INKORA.CreateInkObject();
                stroke(ink, first);
                for (int[] p : pending) {
                  assertEquals(1, INKORA.AddPoint(ink, p[0], p[1]));
                }
                before.clear();
                before.add(entries(ink));
              },
              () -> INKORA.EndStroke(ink),
              (code, at) -> {
                List<int[]> after = entries(ink);
                assertEntries(at, code == 1 ? ended(before.get(0), pending) : before.get(0), after);
                assertEquals(at, after.size(), INKORA.GetInkCount(ink));
                stroke(ink, new int[][] {{7, 8}});
                assertEntries(at, ended(after, new int[][] {{7, 8}}), entries(ink));
              });
      assertTrue(made > 0);
    }
  }

  /**
   * The readers answer as they do with memory; a candidate whose text cannot be copied into a
   * Java string is null. Before, the line and block readers let the native failure run into the
   * JVM.
   */
  @Test
  public void readersWithoutMemory() {
    assertEquals(0, INKORA.AddLanguage(setting, 0, 2));
    assertEquals(0, INKORA.SetAttribute(setting));
    stroke(ink, new int[][] {{1, 1}, {2, 2}});
    stroke(ink, new int[][] {{40, 1}, {41, 2}});
    stroke(ink, new int[][] {{1, 2000}, {2, 2001}});
    assertEquals(0, INKORA.RecognizeWithContext(ink, result));
    List<String> texts = new ArrayList<>();
    String shape = read(result, texts);
    assertTrue(texts.size() > 0);
    List<String> textsWithout = new ArrayList<>(texts.size());
    MemoryProbe.refuse(MemoryProbe.FROM, 1);
    String shapeWithout = read(result, textsWithout);
    int refused = MemoryProbe.stop();
    assertEquals(shape, shapeWithout);
    assertEquals(texts.size(), textsWithout.size());
    for (int i = 0; i < texts.size(); ++i) {
      String text = textsWithout.get(i);
      assertTrue(text + " for " + texts.get(i), text == null || text.equals(texts.get(i)));
    }
    assertTrue(refused > 0);
    List<String> again = new ArrayList<>();
    assertEquals(shape, read(result, again));
    assertEquals(texts, again);
  }

  // What the readers give but the candidates' texts, as one line; the texts go to `texts`.
  private static String read(long result, List<String> texts) {
    StringBuilder out = new StringBuilder();
    int lines = INKORA.GetLineSize(result);
    out.append(lines).append(INKORA.GetLine(result, lines) == 0 ? "" : "!");
    for (int l = 0; l < lines; ++l) {
      long line = INKORA.GetLine(result, l);
      int blocks = INKORA.GetBlockSize(line);
      out.append(" [").append(blocks).append(INKORA.GetBlock(line, blocks) == 0 ? "" : "!");
      for (int b = 0; b < blocks; ++b) {
        long block = INKORA.GetBlock(line, b);
        int count = INKORA.GetCandidateSize(block);
        int[] strokes = new int[INKORA.GetStrokeSize(block)];
        int code = INKORA.GetStrokeIndices(block, strokes, strokes.length);
        out.append(" {").append(count).append(' ').append(code).append(Arrays.toString(strokes));
        out.append('}');
        for (int c = 0; c < count; ++c) {
          texts.add(INKORA.GetCandidate(block, c));
        }
      }
      out.append(']');
    }
    return out.toString();
  }

  /** SetParam and Create answer their codes when memory runs out, the engine whole or absent. */
  @Test
  public void setParamAndCreateWithoutMemory() {
    byte[] level = ByteBuffer.allocate(4).order(ByteOrder.nativeOrder()).putInt(1).array();
    MemoryProbe.refuse(MemoryProbe.FROM, 1);
    int code = INKORA.SetParam(0, level);
    MemoryProbe.stop();
    assertEquals(3, code);
    MemoryProbe.silenceLogs();

    INKORA.DestroySettingObject(setting);
    INKORA.DestroyResultObject(result);
    INKORA.DestroyInkObject(ink);
    setting = result = ink = 0;
    for (int rule : RULES) {
      int made =
          atEveryAllocation(
              rule,
              () -> INKORA.Close(),
              () -> INKORA.Create(""),
              (created, at) -> {
                long probe = INKORA.CreateInkObject();
                if (created == 0) {
                  assertNotEquals(at, 0L, probe);
                  INKORA.DestroyInkObject(probe);
                } else {
                  assertTrue(at + ": " + created, created == 3 || created == 11);
                  assertEquals(at, 0L, probe);
                }
              });
      assertTrue(made > 0);
    }
  }
}
