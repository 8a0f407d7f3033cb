package com.halvern.hlv.zmmi.service.diag;

import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;

/** Stand-in of the interface object: records every command and answers programmed results. */
public class MmiDiagJNIInterface {
    /** One call of commandHandler. */
    public static final class Call {
        public final int command;
        public final String text;
        public final Thread thread;

        Call(int command, String text, Thread thread) {
            this.command = command;
            this.text = text;
            this.thread = thread;
        }
    }

    public static int instances;
    public static final List<Call> calls = new ArrayList<>();
    public static final Map<Integer, Integer> results = new HashMap<>();
    public static int throwFor = -1;

    public MmiDiagJNIInterface() {
        synchronized (MmiDiagJNIInterface.class) {
            instances++;
        }
    }

    public static synchronized int commandHandler(int command, String text) {
        calls.add(new Call(command, text, Thread.currentThread()));
        if (command == throwFor) {
            throw new IllegalStateException("handler failed for " + command);
        }
        Integer r = results.get(command);
        return r == null ? 0 : r;
    }

    public static synchronized void reset() {
        calls.clear();
        results.clear();
        throwFor = -1;
    }
}
