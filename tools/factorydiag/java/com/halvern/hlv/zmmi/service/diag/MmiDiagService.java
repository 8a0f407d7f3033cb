package com.halvern.hlv.zmmi.service.diag;

/** Stand-in of the factory-test service: loads the library and sets the file base directory. */
public class MmiDiagService {
    static {
        System.loadLibrary("factorydiag-jni");
    }

    public native void native_set_file_base_dir(String dir);
}
