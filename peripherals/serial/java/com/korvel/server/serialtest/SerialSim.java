package com.korvel.server.serialtest;

/**
 * Test controls: puts a pseudo-terminal behind "/dev/ttyHS0" and a recording
 * substitute behind the control devices of every serial HAL library.
 */
public final class SerialSim {
    static {
        System.loadLibrary("serial_jni_testhooks");
    }

    private SerialSim() {}

    public static native void install();
    public static native void uninstall();
    /** Writes the bytes on the far side of the line. */
    public static native boolean send(byte[] data);
    /** The far side hangs up: its end of the line is closed for good. */
    public static native void hangUp();
    /** Reads up to n bytes from the far side within the time limit. */
    public static native byte[] receive(int n, int timeoutMs);
    /** Line speed in baud as the far side sees it, and whether RTS/CTS flow control is on. */
    public static native int lineBaud();
    public static native boolean lineFlowControl();
    /** Control-device requests so far, as "node:request-hex:argument". */
    public static native String[] requests();
    public static native void clearRequests();
    public static native void failControlOpens(boolean fail);
    public static native void setStatus(boolean fill, int value);
    /** The SIM selector library's entry, which has no JNI bridge of its own. */
    public static native int selectSim(int slot);
}
