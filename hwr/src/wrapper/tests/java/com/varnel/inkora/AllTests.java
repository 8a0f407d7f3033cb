package com.varnel.inkora;

import org.junit.runner.RunWith;
import org.junit.runners.Suite;

/** Every bridge test class, run in one JVM. */
@RunWith(Suite.class)
@Suite.SuiteClasses({BridgeArgumentsTest.class})
public class AllTests {}
