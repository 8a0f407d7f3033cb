package com.varnel.inkora;

import org.junit.runner.RunWith;
import org.junit.runners.Suite;

/** The bridge tests that need an engine, run in one JVM. */
@RunWith(Suite.class)
@Suite.SuiteClasses({EngineRoadTest.class, InkBenchmarkTest.class, ConcurrentUseTest.class,
    MultiRecognizerRoadTest.class, CursivePackageRoadTest.class, TarvoLongInkRoadTest.class})
public class EngineTests {}
