package com.korvel.server.extnfc;

import java.util.concurrent.LinkedBlockingQueue;

/** Stand-in of the reader service class: declares the bridge's native methods. */
public class EXTNFC {
  static {
    System.loadLibrary("cardreader-jni");
  }

  /** One card reported by the polling thread. */
  public static final class Detection {
    public final byte[] id;
    public final int type;

    Detection(byte[] id, int type) {
      this.id = id;
      this.type = type;
    }
  }

  public final LinkedBlockingQueue<Detection> detected = new LinkedBlockingQueue<>();

  /** Called by the bridge on the polling thread for each card found. */
  public void detectNfcCallback(byte[] id, int type) {
    detected.add(new Detection(id, type));
  }

  public native int native_connect();
  public native int native_disconnect();
  public native int native_isconnected();
  public native int native_open();
  public native int native_close();
  public native int native_getopenstatus();
  public native int native_setcardtypeforpolling(int a0);
  public native int native_getcardtypeforpolling();
  public native int native_startpolling();
  public native int native_stoppolling();
  public native int native_getpollingstatus();
  public native byte[] native_transmit(byte[] a0);
  public native int native_initialize();
  public native int native_deinitialize();
  public native int native_carrieron();
  public native int native_carrieroff();
  public native int native_resetfield();
  public native byte[] native_iso14443requesta();
  public native byte[] native_iso14443wakeupa();
  public native byte[] native_iso14443anticollision(int a0);
  public native byte[] native_iso14443select(byte[] a0, int a1);
  public native int native_iso14443halta();
  public native byte[] native_iso14443rats(byte a0);
  public native int native_iso14443ppsr(byte a0, byte a1);
  public native byte[] native_iso14443requestb(byte a0);
  public native byte[] native_iso14443wakeupb(byte a0);
  public native int native_iso14443attrib(byte[] a0, byte[] a1);
  public native int native_iso14443haltb(byte[] a0);
  public native byte[] native_iso14443exchangeapdu(byte[] a0);
  public native int native_iso14443deselect();
  public native int native_mifareauthentication(byte a0, byte a1, byte[] a2);
  public native int native_mifarewrite(byte a0, byte[] a1);
  public native byte[] native_mifareread(byte a0);
  public native int native_mifareincrement(byte a0, byte[] a1);
  public native int native_mifaredecrement(byte a0, byte[] a1);
  public native int native_mifarerestore(byte a0);
  public native int native_mifaretransfer(byte a0);
  public native int native_mifarewritevalueblock(byte a0, byte[] a1);
  public native byte[] native_mifarereadvalueblock(byte a0);
  public native int native_mifareincreasevalueblock(byte a0, byte[] a1);
  public native int native_mifaredecreasevalueblock(byte a0, byte[] a1);
  public native int native_mifarecopyvalueblock(byte a0, byte a1);
  public native byte[] native_innovatronapgen();
  public native int native_innovatronattrib(byte[] a0);
  public native byte[] native_innovatroncomr(byte[] a0);
  public native byte[] native_innovatroncomra(byte[] a0, byte[] a1);
  public native int native_innovatrondisc();
  public native int native_innovatronwait();
  public native int native_emv_poll();
  public native int native_rctif_poll(int a0);
  public native byte[] native_emv_transceive(byte[] a0, int a1);
  public native byte[] native_rctif_transceive(byte[] a0);
  public native int native_emv_removal(int a0);
  public native byte[] native_emv_rawtransceive(byte[] a0);
  public native int native_calypso_enable();
  public native void native_calypso_disable();
  public native byte[] native_calypso_detect(byte[] a0);
  public native byte[] native_calypso_select(byte[] a0);
  public native int native_calypso_release();
  public native byte[] native_calypso_session_open(byte a0, byte a1, byte a2);
  public native byte[] native_calypso_session_close(int a0);
  public native byte[] native_calypso_record_append(byte a0, byte[] a1);
  public native byte[] native_calypso_record_read(byte a0, byte a1);
  public native byte[] native_calypso_record_update(byte a0, byte a1, byte[] a2);
  public native byte[] native_calypso_record_write(byte a0, byte a1, byte[] a2);
  public native byte[] native_calypso_increase(byte a0, byte a1, long a2);
  public native byte[] native_calypso_decrease(byte a0, byte a1, long a2);
  public native byte[] native_calypso_binary_read(byte a0, byte a1);
  public native byte[] native_calypso_binary_update(byte a0, byte a1, byte[] a2);
  public native byte[] native_calypso_verify_pin(int a0, byte[] a1);
  public native byte[] native_calypso_change_pin(int a0, byte[] a1);
  public native byte[] native_calypso_stored_value_get(int a0);
  public native byte[] native_calypso_stored_value_debit(short a0);
  public native byte[] native_calypso_stored_value_load(long a0);
  public native byte[] native_calypso_invalidate();
  public native byte[] native_calypso_rehabilitate();
  public native byte[] native_calypso_get_version();
  public native byte[] native_calypso_sam_send_receive(byte[] a0);
}
