package com.korvel.server.sled;

import java.util.concurrent.LinkedBlockingQueue;

/** Stand-in of the sled service: its native methods and the receive callback. */
public class SLED {
    static {
        System.loadLibrary("accessory-jni");
    }

    public final LinkedBlockingQueue<byte[]> received = new LinkedBlockingQueue<>();
    public volatile Thread callbackThread;

    public native int native_open();
    public native int native_open_with_baud(int baud);
    public native int native_barcodeopen();
    public native int native_write(byte[] data);
    public native byte[] native_read();
    public native int native_readloop();
    public native void native_stopreadloop();
    public native int native_close();
    public native int native_barcodeclose();
    public native int native_getversion();
    public native int native_setfngrpower(int on);
    public native int native_wakeup();

    public void ReceivedLoopData(byte[] data) {
        callbackThread = Thread.currentThread();
        received.add(data);
    }
}
