package com.halvern.hlv.zmmi.service.diagtest;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.fail;

import com.halvern.hlv.zmmi.service.diag.MmiDiagService;
import org.junit.Test;

/** Without a diagnostic service connection the library refuses to load and registers nothing. */
public class FactoryDiagLoadFailureTest {
    @Test
    public void aFailedServiceConnectionFailsTheLoad() {
        DiagSim.setInitResult(false);
        try {
            new MmiDiagService();
            fail("the library loaded without a service connection");
        } catch (UnsatisfiedLinkError expected) {
            // JNI_OnLoad answered -1.
        }
        assertEquals(0, DiagSim.tables().length);
    }
}
