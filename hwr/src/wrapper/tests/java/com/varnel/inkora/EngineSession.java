package com.varnel.inkora;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertNotEquals;

import org.junit.After;

/**
 * An engine opened on one resource directory with a setting, an ink and a result object, closed
 * after each test.
 */
abstract class EngineSession {
  protected long setting;
  protected long ink;
  protected long result;

  /** A Java string as the natives' NUL-terminated characters. */
  static char[] chars(String s) {
    return (s + "\0").toCharArray();
  }

  /** Opens the engine on the packages under {@code resourceDir} and makes the three objects. */
  protected void open(String resourceDir) {
    assertEquals(0, INKORA.SetUseDownloadResourcePath(false));
    assertEquals(0, INKORA.SetExternalResourcePath(chars(resourceDir)));
    createObjects();
  }

  /** Creates the engine on the resource paths already set and makes the three objects. */
  protected void createObjects() {
    assertEquals(0, INKORA.Create(""));
    setting = INKORA.CreateSettingObject();
    ink = INKORA.CreateInkObject();
    result = INKORA.CreateResultObject();
    assertNotEquals(0L, setting);
    assertNotEquals(0L, ink);
    assertNotEquals(0L, result);
  }

  @After
  public void closeSession() {
    INKORA.DestroyResultObject(result);
    INKORA.DestroyInkObject(ink);
    INKORA.DestroySettingObject(setting);
    INKORA.Close();
    // A test may have switched to the download directory; the next starts without it.
    INKORA.SetUseDownloadResourcePath(false);
  }
}
