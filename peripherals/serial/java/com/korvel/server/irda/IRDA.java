package com.korvel.server.irda;

/** Stand-in of the IrDA service: its native methods. */
public class IRDA {
    static {
        System.loadLibrary("infrared-jni");
    }

    public native int native_open();
    public native int native_close();
    public native byte[] native_read(int wanted, int limitMs);
    public native int native_write(byte[] data);
    public native int native_sethalfduplex(boolean on);
    public native int native_sendbreaksignal(int ms);
    public native int native_cleardatabuffer();
    public native int native_setserialstate(long baud, int databits, int stopbits, int parity);
    public native int native_getserialstate(int selector);
}
