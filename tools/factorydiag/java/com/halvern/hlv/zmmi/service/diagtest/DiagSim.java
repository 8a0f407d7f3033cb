package com.halvern.hlv.zmmi.service.diagtest;

/** Test controls of the diagnostic service substitute. */
public final class DiagSim {
    static {
        System.loadLibrary("factorydiag_testhooks");
    }

    private DiagSim() {}

    /** Delivers a request from the service's own native thread; the reply, or null for none. */
    public static native byte[] inject(byte[] request);
    /** Registered tables, each as delay flag, command code, subsystem, count, processor, then lo/hi per row. */
    public static native int[] tables();
    public static native void failAllocs(boolean fail);
    /** A file-size limit on the process (writes past it fail); a negative size lifts it. */
    public static native void limitFileSize(long bytes);
    /** Result of the service connection that the library asks for at load. */
    public static native void setInitResult(boolean ok);
}
