package com.korvel.server.epayment;

import java.util.concurrent.LinkedBlockingQueue;

/** Stand-in of the e-payment service: its native methods and the receive callback. */
public class EPAYMENT {
    static {
        System.loadLibrary("payterminal-jni");
    }

    public final LinkedBlockingQueue<byte[]> received = new LinkedBlockingQueue<>();

    public native int native_on();
    public native int native_off();
    public native int native_reset();
    public native int native_get_status();
    public native int native_wakeup();
    public native int native_open();
    public native int native_write(byte[] data);
    public native byte[] native_read();
    public native int native_readloop();
    public native void native_stopreadloop();
    public native int native_close();
    public native int native_getversion();

    public void ReceivedLoopData(byte[] data) {
        received.add(data);
    }
}
