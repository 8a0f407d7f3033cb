package com.varnel.inkora;

/** Native methods of the handwriting engine's function interface (libinkora). */
public final class INKORA {
  static {
    System.loadLibrary("inkora");
  }

  private INKORA() {}

  public static native int SetExternalLibraryPath(char[] path);

  public static native int SetExternalResourcePath(char[] path);

  public static native int SetExtendExternalResourcePath(char[] path);

  public static native int SetUseDownloadResourcePath(boolean flag);

  public static native int Create(String text);

  public static native int Close();

  public static native int GetRevision(char[] out);

  public static native int GetHDBBaseVersion(char[] out);

  public static native int SetParam(int type, byte[] param);

  public static native int GetParam(int type, byte[] param);

  public static native void SetInkBuff(int[] buffer, int size);

  public static native long CreateInkObject();

  public static native void DestroyInkObject(long ink);

  /** 1 when the point is stored, 0 otherwise. */
  public static native int AddPoint(long ink, int x, int y);

  public static native int EndStroke(long ink);

  public static native int InkClear(long ink);

  public static native int GetInkPoint(long ink, int index, Object point);

  public static native int GetInkCount(long ink);

  public static native long CreateResultObject();

  public static native void DestroyResultObject(long result);

  public static native int GetLineSize(long result);

  public static native long GetLine(long result, int index);

  public static native int GetBlockSize(long line);

  public static native long GetBlock(long line, int index);

  public static native int GetStrokeSize(long block);

  public static native int GetStrokeIndices(long block, int[] out, int count);

  public static native int GetCandidateSize(long block);

  public static native String GetCandidate(long block, int index);

  public static native long CreateSettingObject();

  public static native void DestroySettingObject(long setting);

  public static native int SetRecognitionMode(long setting, int mode);

  public static native int SetCandidateSize(long setting, int count);

  public static native int AddLanguage(long setting, int language, int type);

  public static native int GetLanguageSize(long setting);

  public static native int ClearLanguage(long setting);

  public static native int SetAttribute(long setting);

  public static native int SetUserCharSet(long setting, char[] chars);

  public static native int RecognizeWithContext(long ink, long result);
}
