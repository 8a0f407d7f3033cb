package com.halvern.hlv.zmmi.service.diagtest;

import static org.junit.Assert.assertArrayEquals;
import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertNotNull;
import static org.junit.Assert.assertNotSame;
import static org.junit.Assert.assertNull;
import static org.junit.Assert.assertTrue;

import com.halvern.hlv.zmmi.service.diag.MmiDiagJNIInterface;
import com.halvern.hlv.zmmi.service.diag.MmiDiagService;
import java.io.ByteArrayOutputStream;
import java.io.File;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.HashSet;
import java.util.List;
import org.junit.After;
import org.junit.Before;
import org.junit.BeforeClass;
import org.junit.Test;

/** The factory-test library driven through the diagnostic service substitute, from Java. */
public class FactoryDiagTest {
    private static MmiDiagService service;
    private Path base;

    @BeforeClass
    public static void load() {
        service = new MmiDiagService();
    }

    @Before
    public void setUp() throws IOException {
        MmiDiagJNIInterface.reset();
        DiagSim.failAllocs(false);
        base = Files.createTempDirectory("ftm");
        service.native_set_file_base_dir(base.toString() + "/");
    }

    @After
    public void tearDown() throws IOException {
        deleteTree(base.toFile());
    }

    private static void deleteTree(File f) {
        File[] kids = f.listFiles();
        if (kids != null && !Files.isSymbolicLink(f.toPath())) {
            for (File k : kids) {
                deleteTree(k);
            }
        }
        f.delete();
    }

    // ---- packets ----

    private static byte[] request(int id, byte[]... parts) {
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        out.write(0x4B);
        out.write(11);
        out.write(52);
        out.write(0);
        out.write(id & 0xFF);
        out.write(id >> 8);
        out.write(0);
        out.write(0);
        out.write(0);
        out.write(0);
        for (byte[] p : parts) {
            out.write(p, 0, p.length);
        }
        return out.toByteArray();
    }

    private static byte[] cstr(String s) {
        byte[] b = s.getBytes(StandardCharsets.UTF_8);
        return Arrays.copyOf(b, b.length + 1);
    }

    private static byte[] le16(int v) {
        return new byte[] {(byte) v, (byte) (v >> 8)};
    }

    private static byte[] le32(int v) {
        return new byte[] {(byte) v, (byte) (v >> 8), (byte) (v >> 16), (byte) (v >> 24)};
    }

    private static byte[] bytes(int... v) {
        byte[] b = new byte[v.length];
        for (int i = 0; i < v.length; i++) {
            b[i] = (byte) v[i];
        }
        return b;
    }

    private static byte[] field(String s, int size) {
        return Arrays.copyOf(s.getBytes(StandardCharsets.UTF_8), size);
    }

    /** Reply header for an id followed by its data. */
    private static byte[] reply(int id, byte[]... data) {
        return request(id, data);
    }

    private static int u16(byte[] b, int at) {
        return (b[at] & 0xFF) | (b[at + 1] & 0xFF) << 8;
    }

    private static int u32(byte[] b, int at) {
        return u16(b, at) | u16(b, at + 2) << 16;
    }

    // ---- registration ----

    @Test
    public void loadingRegistersOneTableAndCreatesTheInterfaceObject() {
        assertArrayEquals(new int[] {0, 0xFF, 11, 1, 0, 52, 52}, DiagSim.tables());
        assertEquals(1, MmiDiagJNIInterface.instances);
    }

    // ---- commands handled by the service ----

    private static final class HandlerCase {
        final int id;
        final byte[] data;
        final int[] results;  // command, result pairs
        final String[] calls;  // "command|text"
        final byte[] replyData;

        HandlerCase(int id, byte[] data, int[] results, String[] calls, byte[] replyData) {
            this.id = id;
            this.data = data;
            this.results = results;
            this.calls = calls;
            this.replyData = replyData;
        }
    }

    @Test
    public void handlerCommandsReachCommandHandlerOnAnAttachedServiceThread() {
        byte[] appendReq = concat(field("abc", 64), cstr("def"));
        byte[] tokenReq = concat(field("x", 64), cstr("y"));
        HandlerCase[] cases = {
            new HandlerCase(0, new byte[0], new int[] {0, 0x1234, 100, 7}, new String[] {"0|", "100|"},
                    bytes(0, 0, 0x34, 7, 0, 0, 0)),
            new HandlerCase(1, cstr("seqA"), new int[] {1, 0x10005, 101, -1}, new String[] {"1|seqA", "101|"},
                    bytes(5, 0, 0xFF, 0xFF)),
            new HandlerCase(2, new byte[0], new int[] {2, 3}, new String[] {"2|"}, bytes(3, 0)),
            new HandlerCase(3, cstr("t1"), new int[] {3, 1}, new String[] {"3|t1"}, bytes(1, 0)),
            new HandlerCase(4, new byte[0], new int[] {4, 2}, new String[] {"4|"}, bytes(2, 0)),
            new HandlerCase(8, new byte[0], new int[] {8, 4}, new String[] {"8|"}, bytes(4, 0)),
            new HandlerCase(10, concat(le32(-5), cstr("res")), new int[] {10, 9}, new String[] {"10|res:-5"},
                    bytes(9, 0)),
            new HandlerCase(11, bytes(200, 7), new int[] {11, 0}, new String[] {"11|200:7"}, bytes(0, 0)),
            new HandlerCase(12, appendReq, new int[] {12, 6}, new String[] {"12|abc:def"}, bytes(6, 0)),
            new HandlerCase(13, new byte[0], new int[] {13, 123456789}, new String[] {"13|"},
                    concat(bytes(0, 0), field("1234567", 8))),
            new HandlerCase(14, tokenReq, new int[] {14, 0xABCD}, new String[] {"14|x:y"}, bytes(0xCD, 0xAB)),
        };
        Thread self = Thread.currentThread();
        for (HandlerCase c : cases) {
            MmiDiagJNIInterface.reset();
            for (int i = 0; i < c.results.length; i += 2) {
                MmiDiagJNIInterface.results.put(c.results[i], c.results[i + 1]);
            }
            byte[] got = DiagSim.inject(request(c.id, c.data));
            assertArrayEquals("id " + c.id, reply(c.id, c.replyData), got);
            List<MmiDiagJNIInterface.Call> calls = MmiDiagJNIInterface.calls;
            assertEquals("id " + c.id, c.calls.length, calls.size());
            for (int i = 0; i < calls.size(); i++) {
                assertEquals("id " + c.id, c.calls[i], calls.get(i).command + "|" + calls.get(i).text);
                assertNotSame(self, calls.get(i).thread);
            }
        }
    }

    @Test
    public void eachCallbackAttachesTheServiceThreadAnew() {
        DiagSim.inject(request(2));
        DiagSim.inject(request(2));
        List<MmiDiagJNIInterface.Call> calls = MmiDiagJNIInterface.calls;
        assertEquals(2, calls.size());
        // Detached after each call: the next call sees a new Java thread object.
        assertNotSame(calls.get(0).thread, calls.get(1).thread);
        assertFalse(calls.get(0).thread.isAlive());
    }

    @Test
    public void idsAbove14GetNoReply() {
        assertNull(DiagSim.inject(request(15)));
        assertNull(DiagSim.inject(request(300)));
        assertNull(DiagSim.inject(Arrays.copyOf(request(2), 6)));
        assertTrue(MmiDiagJNIInterface.calls.isEmpty());
    }

    @Test
    public void aFailingHandlerReportsFFFFAndTheNextCommandWorks() {
        MmiDiagJNIInterface.throwFor = 2;
        assertArrayEquals(reply(2, bytes(0xFF, 0xFF)), DiagSim.inject(request(2)));
        MmiDiagJNIInterface.results.put(4, 1);
        assertArrayEquals(reply(4, bytes(1, 0)), DiagSim.inject(request(4)));
    }

    @Test
    public void requestTextsAreBoundedByTheRequestAndMadeSafeForJava() {
        // No terminating 0 anywhere: the texts end with the request or their field.
        DiagSim.inject(request(3, "open".getBytes(StandardCharsets.UTF_8)));
        byte[] full = new byte[64];
        Arrays.fill(full, (byte) 'k');
        DiagSim.inject(request(12, full, "tail".getBytes(StandardCharsets.UTF_8)));
        // Bytes that are no valid UTF-8 reach Java as '?'.
        DiagSim.inject(request(3, bytes(0xFF, 'a', 0xC3, 0xA9, 0xE0, 0x80, 0x80, 0)));
        List<MmiDiagJNIInterface.Call> calls = MmiDiagJNIInterface.calls;
        assertEquals(3, calls.size());
        assertEquals("open", calls.get(0).text);
        assertEquals(new String(full, StandardCharsets.US_ASCII) + ":tail", calls.get(1).text);
        assertEquals("?a\u00e9???", calls.get(2).text);
    }

    @Test
    public void noReplyBufferMeansNoReply() {
        DiagSim.failAllocs(true);
        assertNull(DiagSim.inject(request(2)));
        assertNull(DiagSim.inject(request(5, le32(0), le16(4), cstr("a"))));
        assertTrue(MmiDiagJNIInterface.calls.isEmpty());
    }

    // ---- file commands ----

    private static byte[] writeReq(String name, int mode, byte[] data) {
        return request(6, cstr(name), bytes(mode), le16(data.length), data);
    }

    private static byte[] readReq(String name, int offset, int length) {
        return request(5, le32(offset), le16(length), cstr(name));
    }

    private static byte[] statusOnly(int id, int status) {
        return reply(id, le16(status));
    }

    @Test
    public void filesRoundTripUnderTheBaseDirectory() throws IOException {
        byte[] hello = "hello".getBytes(StandardCharsets.UTF_8);
        assertArrayEquals(statusOnly(6, 0), DiagSim.inject(writeReq("note.txt", 0, hello)));
        assertArrayEquals(statusOnly(6, 0), DiagSim.inject(writeReq("note.txt", 1, " world".getBytes(StandardCharsets.UTF_8))));
        assertEquals("hello world", new String(Files.readAllBytes(base.resolve("note.txt")), StandardCharsets.UTF_8));

        byte[] r = DiagSim.inject(readReq("note.txt", 0, 100));
        assertNotNull(r);
        assertEquals(1046, r.length);
        assertEquals(0, u16(r, 10));
        assertEquals(11, u32(r, 12));
        assertEquals(0, u32(r, 16));
        assertEquals(11, u16(r, 20));
        byte[] area = new byte[1024];
        System.arraycopy("hello world".getBytes(StandardCharsets.UTF_8), 0, area, 0, 11);
        assertArrayEquals(area, Arrays.copyOfRange(r, 22, 1046));

        r = DiagSim.inject(readReq("note.txt", 6, 3));
        assertEquals("wor", new String(r, 22, u16(r, 20), StandardCharsets.UTF_8));
        r = DiagSim.inject(readReq("note.txt", 11, 10));
        assertEquals(2, u16(r, 10));
        assertEquals(11, u32(r, 12));
        assertEquals(11, u32(r, 16));
        assertEquals(0, u16(r, 20));
        r = DiagSim.inject(readReq("missing.txt", 0, 10));
        assertEquals(3, u16(r, 10));

        // An empty write creates an empty file, or leaves one unchanged when appending.
        assertArrayEquals(statusOnly(6, 0), DiagSim.inject(writeReq("empty.txt", 0, new byte[0])));
        assertEquals(0, Files.size(base.resolve("empty.txt")));
        assertArrayEquals(statusOnly(6, 0), DiagSim.inject(writeReq("note.txt", 1, new byte[0])));
        assertEquals(11, Files.size(base.resolve("note.txt")));
        assertArrayEquals(statusOnly(6, 0), DiagSim.inject(writeReq("note.txt", 0, hello)));
        assertEquals(5, Files.size(base.resolve("note.txt")));
    }

    @Test
    public void aFileWhoseSizeTheReplyCannotHoldIsRefused() throws IOException {
        // Sparse files around the 32-bit size field's end: 4 GiB - 1 is
        // described; 4 GiB and 5 GiB are refused like a file that cannot be
        // opened, not reported with a wrapped size.
        long[] sizes = {(1L << 32) - 1, 1L << 32, 5L << 30};
        for (long size : sizes) {
            Path p = base.resolve("large.bin");
            try (java.io.RandomAccessFile f = new java.io.RandomAccessFile(p.toFile(), "rw")) {
                f.setLength(size);
                f.seek(size - 1);
                f.write(0x5A);
            } catch (IOException e) {
                System.out.println("NOTE: no sparse file of " + size + " bytes here (" + e + "); case skipped");
                continue;
            }
            byte[] r = DiagSim.inject(readReq("large.bin", (int) (3L << 30), 4));
            String what = "size " + size;
            if (size <= 0xFFFFFFFFL) {
                assertEquals(what, 0, u16(r, 10));
                assertEquals(what, (int) size, u32(r, 12));
                assertEquals(what, 4, u16(r, 20));
                r = DiagSim.inject(readReq("large.bin", (int) (size - 2), 4));
                assertEquals(what, 0, u16(r, 10));
                assertEquals(what, 2, u16(r, 20));
                assertArrayEquals(what, bytes(0, 0x5A), Arrays.copyOfRange(r, 22, 24));
            } else {
                assertEquals(what, 3, u16(r, 10));
                assertEquals(what, 0, u32(r, 12));
                assertEquals(what, 0, u16(r, 20));
            }
            Files.delete(p);
        }
    }

    @Test
    public void writesTheFileSystemRefusesAreFailures() throws IOException {
        // Names enough for a listing of about 2.5 KB, under a 1 KB file-size limit.
        for (int i = 0; i < 40; i++) {
            Files.write(base.resolve(String.format("entry-%02d-%s", i, "x".repeat(50))), new byte[0]);
        }
        byte[] data = new byte[3000];
        DiagSim.limitFileSize(1024);
        byte[] listed;
        byte[] written;
        try {
            listed = DiagSim.inject(request(9));
            written = DiagSim.inject(writeReq("big.bin", 0, data));
        } finally {
            DiagSim.limitFileSize(-1);
        }
        assertArrayEquals("a cut listing is no listing", statusOnly(9, 1), listed);
        assertArrayEquals(statusOnly(6, 2), written);
        // Without the limit both succeed.
        assertArrayEquals(statusOnly(9, 0), DiagSim.inject(request(9)));
        assertEquals(40, Files.readAllLines(base.resolve("directory.txt")).stream().filter(l -> l.startsWith("entry-")).count());
        assertArrayEquals(statusOnly(6, 0), DiagSim.inject(writeReq("big.bin", 0, data)));
    }

    @Test
    public void readsAreClampedToTheDataAreaAndWritesToTheRequest() throws IOException {
        byte[] big = new byte[2000];
        for (int i = 0; i < big.length; i++) {
            big[i] = (byte) (i * 3);
        }
        Files.write(base.resolve("big.bin"), big);
        byte[] r = DiagSim.inject(readReq("big.bin", 100, 5000));
        assertEquals(0, u16(r, 10));
        assertEquals(1024, u16(r, 20));
        assertArrayEquals(Arrays.copyOfRange(big, 100, 1124), Arrays.copyOfRange(r, 22, 1046));

        // A length beyond the data the request carries is refused; nothing is written.
        byte[] shortReq = request(6, cstr("cut.txt"), bytes(0), le16(50), new byte[10]);
        assertArrayEquals(statusOnly(6, 2), DiagSim.inject(shortReq));
        assertFalse(Files.exists(base.resolve("cut.txt")));
        // A name without its terminating 0 leaves no room for the fields behind it.
        assertArrayEquals(statusOnly(6, 2), DiagSim.inject(request(6, "noend".getBytes(StandardCharsets.UTF_8))));
    }

    @Test
    public void traversalNamesAreRefused() throws IOException {
        Path outside = base.resolveSibling(base.getFileName() + "-escape.txt");
        Files.createDirectory(base.resolve("sub"));
        String[] names = {"../" + outside.getFileName(), outside.toString(), "sub/inner.txt", "..", "a..b", ""};
        for (String name : names) {
            assertArrayEquals(name, statusOnly(6, 2), DiagSim.inject(writeReq(name, 0, bytes(1, 2))));
            assertEquals(name, 3, u16(DiagSim.inject(readReq(name, 0, 4)), 10));
        }
        assertFalse(Files.exists(outside));
        assertFalse(Files.exists(base.resolve("sub/inner.txt")));
    }

    @Test
    public void linksDirectoriesAndPipesAreNotFiles() throws Exception {
        Path outside = Files.createTempFile("ftm-outside", ".txt");
        Path absent = base.resolveSibling(base.getFileName() + "-absent.txt");
        byte[] secret = "secret".getBytes(StandardCharsets.UTF_8);
        try {
            Files.write(outside, secret);
            Files.createSymbolicLink(base.resolve("in.txt"), outside);
            Files.createSymbolicLink(base.resolve("new.txt"), absent);
            Files.createSymbolicLink(base.resolve("directory.txt"), outside);
            Files.createDirectory(base.resolve("sub"));
            Path fifo = base.resolve("pipe");
            assertEquals(0, new ProcessBuilder("mkfifo", fifo.toString()).start().waitFor());

            // Reads of a link, a directory or a pipe: cannot open, no size, no data.
            for (String name : new String[] {"in.txt", "new.txt", ".", "sub", "pipe"}) {
                byte[] r = DiagSim.inject(readReq(name, 0, 100));
                assertEquals(name, 3, u16(r, 10));
                assertEquals(name, 0, u32(r, 12));
                assertEquals(name, 0, u16(r, 20));
                assertArrayEquals(name, new byte[1024], Arrays.copyOfRange(r, 22, 1046));
            }
            // Writes and appends through them are refused and change nothing.
            for (String name : new String[] {"in.txt", "new.txt", ".", "sub", "pipe"}) {
                for (int mode : new int[] {0, 1}) {
                    assertArrayEquals(name + " " + mode, statusOnly(6, 2), DiagSim.inject(writeReq(name, mode, bytes(1, 2))));
                }
            }
            // The listing does not write through a planted link either.
            assertArrayEquals(statusOnly(9, 1), DiagSim.inject(request(9)));
            assertArrayEquals(secret, Files.readAllBytes(outside));
            assertFalse(Files.exists(absent));
            assertTrue(Files.isSymbolicLink(base.resolve("in.txt")));

            // A regular file beside them still reads and writes.
            assertArrayEquals(statusOnly(6, 0), DiagSim.inject(writeReq("plain.txt", 0, bytes(7, 8, 9))));
            byte[] r = DiagSim.inject(readReq("plain.txt", 1, 10));
            assertEquals(0, u16(r, 10));
            assertEquals(3, u32(r, 12));
            assertEquals(2, u16(r, 20));
        } finally {
            Files.deleteIfExists(outside);
            Files.deleteIfExists(absent);
        }
    }

    @Test
    public void listingAndErasingStayInsideTheBaseDirectory() throws IOException {
        Files.write(base.resolve("a.txt"), bytes(1));
        Files.write(base.resolve(".hidden"), bytes(2));
        Files.createDirectory(base.resolve("keep"));
        Files.write(base.resolve("keep/inner.txt"), bytes(3));
        Path target = Files.createTempFile("ftm-target", ".txt");
        try {
            Files.createSymbolicLink(base.resolve("link"), target);

            assertArrayEquals(statusOnly(9, 0), DiagSim.inject(request(9)));
            HashSet<String> listed = new HashSet<>(Files.readAllLines(base.resolve("directory.txt")));
            assertEquals(new HashSet<>(Arrays.asList("a.txt", "keep", "link", "directory.txt")), listed);

            assertArrayEquals(statusOnly(7, 0), DiagSim.inject(request(7)));
            assertFalse(Files.exists(base.resolve("a.txt")));
            assertFalse(Files.exists(base.resolve(".hidden")));
            assertFalse(Files.exists(base.resolve("directory.txt")));
            assertTrue(Files.exists(base.resolve("keep/inner.txt")));
            assertTrue(Files.isSymbolicLink(base.resolve("link")));
            assertTrue(Files.exists(target));
        } finally {
            Files.deleteIfExists(target);
        }
    }

    @Test
    public void withoutABaseDirectoryEraseFindsNothingAndListingIsEmpty() throws IOException {
        service.native_set_file_base_dir(null);  // no change
        Files.write(base.resolve("stay.txt"), bytes(1));
        service.native_set_file_base_dir("");
        Path cwdList = new File("directory.txt").toPath();
        try {
            assertArrayEquals(statusOnly(7, 0), DiagSim.inject(request(7)));
            assertArrayEquals(statusOnly(9, 0), DiagSim.inject(request(9)));
            assertEquals(0, Files.size(cwdList));
            assertTrue(Files.exists(base.resolve("stay.txt")));
        } finally {
            Files.deleteIfExists(cwdList);
        }
    }

    private static byte[] concat(byte[]... parts) {
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        for (byte[] p : parts) {
            out.write(p, 0, p.length);
        }
        return out.toByteArray();
    }
}
