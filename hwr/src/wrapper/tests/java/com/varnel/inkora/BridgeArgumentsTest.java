package com.varnel.inkora;

import static org.junit.Assert.assertArrayEquals;
import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertNull;
import static org.junit.Assert.assertTrue;
import static org.junit.Assert.fail;

import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import org.junit.After;
import org.junit.Before;
import org.junit.Test;

/** The bridge's argument checks, codes and logging, from a real JVM without an engine. */
public class BridgeArgumentsTest {
  // Handles that were never handed out: the bridge must refuse them without touching memory.
  private static final long[] FORGED = {1L, -1L, 0xdeadbeef0L, Long.MIN_VALUE, 0x7fffffffffffffffL};

  @Before
  public void setUp() {
    assertEquals(0, LogProbe.install());
    LogProbe.setPriority(700);
    LogProbe.take();
  }

  @After
  public void tearDown() {
    LogProbe.uninstall();
  }

  private static char[] path(String s, boolean terminated) {
    return (terminated ? s + "\0" : s).toCharArray();
  }

  private static byte[] level(int value) {
    return ByteBuffer.allocate(4).order(ByteOrder.nativeOrder()).putInt(value).array();
  }

  private static List<String> lines() {
    return new ArrayList<>(Arrays.asList(LogProbe.take()));
  }

  private static boolean anyContains(List<String> lines, String text) {
    for (String l : lines) {
      if (l.contains(text)) {
        return true;
      }
    }
    return false;
  }

  @Test
  public void revisionAndDatabaseVersionWithTerminator() {
    char[] rev = new char[30];
    assertEquals(0, INKORA.GetRevision(rev));
    String text = new String(rev, 0, 29);
    assertTrue(text, text.matches("INKORA\\.5\\.8\\.0\\.[0-9a-f]{8}\\(180405\\)"));
    assertEquals(0, rev[29]);

    char[] version = new char[8];
    Arrays.fill(version, 'x');
    assertEquals(0, INKORA.GetHDBBaseVersion(version));
    assertArrayEquals("1.9.6\0xx".toCharArray(), version);

    assertEquals(6, INKORA.GetRevision(null));
    try {
      INKORA.GetRevision(new char[29]);
      fail("a short array must raise the bounds exception");
    } catch (ArrayIndexOutOfBoundsException expected) {
      // The region does not fit: nothing was written past the array.
    }
  }

  @Test
  public void pathsAreCopiedBoundedAndTerminated() {
    assertEquals(0, INKORA.SetExternalResourcePath(path("/res", true)));
    assertEquals("/res", LogProbe.directory(1));
    assertEquals(6, INKORA.SetExternalResourcePath(new char[] {'/'}));
    assertEquals(6, INKORA.SetExternalResourcePath(null));
    assertEquals("/res", LogProbe.directory(1));

    // Without a trailing 0 element the bridge terminates the text itself.
    assertEquals(0, INKORA.SetExternalLibraryPath(path("/lib/x", false)));
    assertEquals("/lib/x", LogProbe.directory(0));
    // A large buffer holding a short path is fine: the path ends at the first 0.
    char[] big = new char[1000];
    "/dl".getChars(0, 3, big, 0);
    assertEquals(0, INKORA.SetExtendExternalResourcePath(big));
    assertEquals("/dl", LogProbe.directory(2));

    // 255 characters fit; 256 do not and are refused, the old value kept.
    char[] fits = new char[255];
    Arrays.fill(fits, 'a');
    assertEquals(0, INKORA.SetExtendExternalResourcePath(fits));
    assertEquals(new String(fits), LogProbe.directory(2));
    char[] tooLong = new char[257];
    Arrays.fill(tooLong, 'b');
    tooLong[256] = 0;
    assertEquals(6, INKORA.SetExtendExternalResourcePath(tooLong));
    assertEquals(new String(fits), LogProbe.directory(2));

    // Characters are cut to their low 8 bits.
    assertEquals(0, INKORA.SetExternalLibraryPath(new char[] {'/', (char) 0x141, 0}));
    assertEquals("/A", LogProbe.directory(0));
    assertEquals(0, INKORA.SetUseDownloadResourcePath(true));
    assertEquals(0, INKORA.SetUseDownloadResourcePath(false));
  }

  @Test
  public void setParamNeverTakesJavaBytesAsAFunction() {
    assertEquals(6, INKORA.SetParam(1, new byte[8]));
    assertEquals(6, INKORA.SetParam(1, new byte[16]));
    assertEquals(6, INKORA.SetParam(0, new byte[2]));
    assertEquals(6, INKORA.SetParam(0, new byte[0]));
    assertEquals(6, INKORA.SetParam(0, null));
    assertEquals(6, INKORA.SetParam(2, new byte[0]));
    assertEquals(0, INKORA.SetParam(2, "x".getBytes()));
    assertEquals(0, INKORA.SetParam(5, new byte[1]));
    assertEquals(6, INKORA.GetParam(0, null));
    assertEquals(0, INKORA.GetParam(0, new byte[1]));
  }

  @Test
  public void callbackReceivesLinesAtTheChosenLevel() {
    assertEquals(0, INKORA.SetParam(0, level(3)));
    List<String> info = lines();
    assertTrue(info.toString(), anyContains(info, "600|[sdk] inkora_impl("));
    assertTrue(info.toString(), anyContains(info, ")->INKORASetParam: log level:3\n"));

    assertEquals(0, INKORA.GetParam(9, new byte[4]));
    assertTrue(anyContains(lines(), "->INKORAGetParam: type:9, param:0x"));

    // Errors only: the info lines disappear, the bridge's error lines stay.
    assertEquals(0, INKORA.SetParam(0, level(1)));
    lines();  // the call itself was logged before the level changed
    assertEquals(0, INKORA.GetParam(9, new byte[4]));
    assertEquals(0, INKORA.AddPoint(0x1234L, 1, 2));
    List<String> errors = lines();
    assertEquals(errors.toString(), 1, errors.size());
    assertTrue(errors.get(0), errors.get(0).startsWith("300|[sdk] com_varnel_inkora_INKORA("));
    assertTrue(errors.get(0), errors.get(0).contains(")->Java_com_varnel_inkora_INKORA_AddPoint: Invalid handle: 0x1234\n"));

    // Levels out of range leave the priority alone.
    assertEquals(0, INKORA.SetParam(0, level(7)));
    assertEquals(0, INKORA.GetParam(9, new byte[4]));
    assertTrue(lines().isEmpty());
  }

  /** Every handle-taking native with the null handle and forged ones. */
  @Test
  public void nullAndForgedHandlesGiveErrorCodes() {
    long[] handles = new long[FORGED.length + 1];
    System.arraycopy(FORGED, 0, handles, 1, FORGED.length);
    InkPoint p = new InkPoint();
    p.x = 11;
    p.y = 12;
    for (long h : handles) {
      String at = "handle " + Long.toHexString(h);
      assertEquals(at, 0, INKORA.AddPoint(h, 1, 2));
      assertEquals(at, 0, INKORA.EndStroke(h));
      assertEquals(at, 6, INKORA.InkClear(h));
      assertEquals(at, 0, INKORA.GetInkPoint(h, 0, p));
      assertEquals(at, -1, INKORA.GetInkCount(h));
      assertEquals(at, 6, INKORA.GetLineSize(h));
      assertEquals(at, 0L, INKORA.GetLine(h, 0));
      assertEquals(at, 0, INKORA.GetBlockSize(h));
      assertEquals(at, 0L, INKORA.GetBlock(h, 0));
      assertEquals(at, 0, INKORA.GetStrokeSize(h));
      assertEquals(at, 6, INKORA.GetStrokeIndices(h, new int[4], 4));
      assertEquals(at, 0, INKORA.GetCandidateSize(h));
      assertNull(at, INKORA.GetCandidate(h, 0));
      assertEquals(at, 2, INKORA.SetRecognitionMode(h, 1));
      assertEquals(at, 2, INKORA.SetCandidateSize(h, 5));
      assertEquals(at, 2, INKORA.AddLanguage(h, 0, 2));
      assertEquals(at, -1, INKORA.GetLanguageSize(h));
      assertEquals(at, 2, INKORA.ClearLanguage(h));
      assertEquals(at, 6, INKORA.SetAttribute(h));
      assertEquals(at, 2, INKORA.SetUserCharSet(h, new char[] {'A', 0}));
      // Destroying what was never created (or destroying twice) does nothing.
      INKORA.DestroyInkObject(h);
      INKORA.DestroyResultObject(h);
      INKORA.DestroySettingObject(h);
    }
    assertEquals(11, p.x);
    assertEquals(12, p.y);
  }

  @Test
  public void noEngineCodes() {
    assertEquals(8, INKORA.Close());
    assertEquals(0L, INKORA.CreateInkObject());
    assertEquals(0L, INKORA.CreateResultObject());
    assertEquals(0L, INKORA.CreateSettingObject());
    assertEquals(6, INKORA.Create(null));
    lines();
    assertEquals(8, INKORA.RecognizeWithContext(0L, 0L));
    List<String> l = lines();
    assertTrue(l.toString(), anyContains(l, "->Java_com_varnel_inkora_INKORA_RecognizeWithContext: INKORAecognize Failed: 0x00000008"));
    // Without an engine the interface itself logs nothing.
    assertEquals(l.toString(), 1, l.size());
    INKORA.SetInkBuff(null, 0);
    INKORA.SetInkBuff(new int[3], 3);
  }
}
