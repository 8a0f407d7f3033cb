package com.halvern.location.test;

import java.util.concurrent.LinkedBlockingQueue;
import java.util.concurrent.TimeUnit;

/** Callbacks that reached a Java service object, in arrival order. */
public final class Events {
  private final LinkedBlockingQueue<Object[]> queue = new LinkedBlockingQueue<>();
  /** When set, the next callback throws after recording. */
  public volatile boolean throwNext;

  public void add(Object... event) {
    queue.add(event);
    if (throwNext) {
      throwNext = false;
      throw new IllegalStateException("thrown by the test");
    }
  }

  /** The next event, waiting at most five seconds; null when none came. */
  public Object[] next() throws InterruptedException { return queue.poll(5, TimeUnit.SECONDS); }

  /** The next event if one is already there. */
  public Object[] poll() { return queue.poll(); }

  public void clear() { queue.clear(); }
}
