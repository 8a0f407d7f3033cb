package com.varnel.inkora;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertTrue;

import java.io.ByteArrayOutputStream;
import java.io.File;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.TimeUnit;
import org.junit.Test;

/**
 * A Java program that leaves without INKORA.Close(): the engine it made, with its settings and
 * their language model, is torn down by the process's exit. Each program runs in a JVM of its
 * own, with this JVM's libraries and environment (under the sanitizer build, the sanitizers
 * watch that exit).
 */
public class ExitWithoutCloseTest {
  private static final int EN_US = 0;
  private static final int UPPER_CASE = 0x2;
  private static final int LOWER_CASE = 0x4;
  private static final int DIGITS = 0x40;

  /** The program: what it leaves open is given by its argument. */
  public static void main(String[] args) {
    char[] root = (CursiveProbe.packageRoot() + "\0").toCharArray();
    check(INKORA.SetUseDownloadResourcePath(false) == 0, "download path");
    check(INKORA.SetExternalResourcePath(root) == 0, "resource path");
    check(INKORA.Create("") == 0, "create");
    String what = args.length > 0 ? args[0] : "";
    long setting = INKORA.CreateSettingObject();
    check(INKORA.AddLanguage(setting, EN_US, UPPER_CASE | LOWER_CASE | DIGITS) == 0, "language");
    check(INKORA.SetAttribute(setting) == 0, "setting");
    if (what.equals("objects")) {
      long ink = INKORA.CreateInkObject();
      long result = INKORA.CreateResultObject();
      int[][] strokes = {{10, 10, 10, 60}, {10, 10, 40, 10, 40, 35, 10, 35}};
      for (int[] s : strokes) {
        for (int i = 0; i < s.length; i += 2) {
          INKORA.AddPoint(ink, s[i], s[i + 1]);
        }
        INKORA.EndStroke(ink);
      }
      check(INKORA.RecognizeWithContext(ink, result) == 0, "recognize");
    }
  }

  private static void check(boolean ok, String step) {
    if (!ok) {
      System.err.println("step failed: " + step);
      System.exit(3);
    }
  }

  private static void runProgram(String what) throws Exception {
    List<String> cmd = new ArrayList<>();
    cmd.add(System.getProperty("java.home") + File.separator + "bin" + File.separator + "java");
    cmd.add("-Xcheck:jni");
    cmd.add("-Djava.library.path=" + System.getProperty("java.library.path"));
    cmd.add("-cp");
    cmd.add(System.getProperty("java.class.path"));
    cmd.add(ExitWithoutCloseTest.class.getName());
    cmd.add(what);
    Process p = new ProcessBuilder(cmd).redirectErrorStream(true).start();
    ByteArrayOutputStream out = new ByteArrayOutputStream();
    try (InputStream in = p.getInputStream()) {
      byte[] buf = new byte[8192];
      for (int n; (n = in.read(buf)) > 0; ) {
        out.write(buf, 0, n);
      }
    }
    assertTrue(what + ": the program did not end", p.waitFor(120, TimeUnit.SECONDS));
    String text = out.toString(StandardCharsets.UTF_8.name());
    assertFalse(what + ":\n" + text, text.contains("AddressSanitizer") || text.contains("runtime error"));
    assertEquals(what + ":\n" + text, 0, p.exitValue());
  }

  @Test
  public void aProgramThatLeavesWithoutCloseExitsCleanly() throws Exception {
    // The engine with a setting applied (its language model loaded) and an
    // ink and a result object left after a recognition: everything a program
    // can leave open.
    runProgram("objects");
  }
}
