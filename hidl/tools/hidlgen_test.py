#!/usr/bin/env python3
"""Checks that hidlgen.py refuses descriptions whose transaction codes
drift from the recorded table, and accepts a method added at the end.

Usage: hidlgen_test.py <hal root>[:<root of parents>...] <package dir relative to the first root>
                        <codes table>
"""
import os
import shutil
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hidlgen  # noqa: E402

ROOT, PACKAGE, CODES = sys.argv[1:4] if len(sys.argv) >= 4 else (None, None, None)


class CodeDriftTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="hidlgen_test_")
        self.roots = []
        for n, root in enumerate(ROOT.split(":")):
            self.roots.append(os.path.join(self.tmp, "hal%d" % n))
            shutil.copytree(root, self.roots[-1])
        self.root = self.roots[0]
        self.pkg = os.path.join(self.root, PACKAGE)
        self.recorded = hidlgen.read_code_table(CODES)

    def tearDown(self):
        shutil.rmtree(self.tmp)

    def edit(self, path, old, new):
        with open(path, encoding="utf-8") as f:
            text = f.read()
        self.assertIn(old, text)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text.replace(old, new, 1))

    def check(self, skip=()):
        names = sorted(f[:-4] for f in os.listdir(self.pkg)
                       if f.startswith("I") and f.endswith(".hal") and f[:-4] not in skip)
        chains = [hidlgen.load(os.path.join(self.pkg, n + ".hal"), self.roots) for n in names]
        hidlgen.check_codes(chains, self.recorded, CODES)

    def test_descriptions_as_recorded(self):
        self.check()

    def find(self, *path):
        """A description under any of the roots."""
        for root in self.roots:
            p = os.path.join(root, *path)
            if os.path.exists(p):
                return p
        self.fail("no %s" % os.path.join(*path))

    def run_cases(self, cases):
        for what, path, old, new, expected in cases:
            with self.subTest(what):
                with open(path, encoding="utf-8") as f:
                    backup = f.read()
                try:
                    self.edit(path, old, new)
                    if expected is None:
                        self.check()
                    else:
                        with self.assertRaises(hidlgen.Error) as ctx:
                            self.check()
                        self.assertIn(expected, str(ctx.exception))
                finally:
                    with open(path, "w", encoding="utf-8") as f:
                        f.write(backup)

    def test_changes(self):
        if os.path.exists(os.path.join(self.pkg, "IServer.hal")):
            self.server_changes()
        elif os.path.exists(os.path.join(self.pkg, "IFactory.hal")):
            self.factory_changes()
        elif os.path.exists(os.path.join(self.pkg, "IObjectTracker.hal")):
            self.tracker_changes()
        else:
            self.location_changes()

    def tracker_changes(self):
        own = os.path.join(self.pkg, "IObjectTracker.hal")
        cbs = os.path.join(self.pkg, "IObjectTracker_Callbacks.hal")
        self.run_cases([
            ("a method removed", own,
             "    destroyInstance(int64_t instance) generates (int32_t result);\n",
             "", "IObjectTracker::destroyInstance (code 2) is recorded but no longer described"),
            ("a callback method inserted first", cbs, "    ObjectTracker_Track(",
             "    ObjectTracker_First();\n    ObjectTracker_Track(",
             "IObjectTracker_Callbacks::ObjectTracker_Track has code 2, recorded 1"),
            ("a method appended", own, "\n};", "\n    newMethod(int32_t x) generates (int32_t result);\n};", None),
        ])

    def factory_changes(self):
        """The data-services factory packages: a change in 1.0 moves the
        codes of 1.1."""
        f10 = self.find("vendor", "hlv", "data", "factory", "1.0", "IFactory.hal")
        own = os.path.join(self.pkg, "IFactory.hal")
        cases = [
            ("a method inserted before the first of 1.0", f10, "    createNexIApiService()",
             "    createFirst() generates (StatusCode status);\n    createNexIApiService()",
             "IFactory::createNexIApiService has code 2, recorded 1"),
            ("a method of 1.0 renamed", f10, "createDxlIAgent(", "createDxlAgent(",
             "IFactory::createDxlIAgent (code 3) is recorded but no longer described"),
            ("a method appended to the newest version", own, "\n};", "\n    createNew() generates (uint32_t status);\n};",
             None),
        ]
        if os.path.normpath(os.path.dirname(own)) != os.path.normpath(os.path.dirname(f10)):
            cases.append(("a method appended to 1.0", f10, "\n};", "\n    createNew() generates (uint32_t status);\n};",
                          "IFactory::createNexIServer_1_1 has code 8, recorded 7"))
        self.run_cases(cases)

    def server_changes(self):
        """The connectivity-engine server packages: a change in any version
        of the chain moves the codes of every newer one."""
        s20 = self.find("com", "tesvane", "nex", "server", "2.0", "IServer.hal")
        cb21 = self.find("com", "tesvane", "nex", "server", "2.1", "IServerCallback.hal")
        own = os.path.join(self.pkg, "IServer.hal")
        with open(own, encoding="utf-8") as f:
            last = [l for l in f.read().split("\n") if l.strip().startswith("oneway ")][-1] + "\n"
        version = tuple(int(x) for x in os.path.basename(os.path.normpath(self.pkg)).split("."))
        cases = [
            ("two methods of 2.0 swapped", s20,
             "    oneway sendScreenState(NexState state);\n    oneway sendUserActive(NexState state);\n",
             "    oneway sendUserActive(NexState state);\n    oneway sendScreenState(NexState state);\n",
             "IServer::sendScreenState has code 6, recorded 5"),
            ("a method appended to the newest version", own, last, last + "    oneway newMethod();\n", None),
        ]
        if version >= (2, 1):
            cases += [
                ("a method appended to 2.0", s20, "    oneway andsfDataReady();\n",
                 "    oneway andsfDataReady();\n    oneway newMethod();\n",
                 "IServer::regServerCallback_2_1 has code 27, recorded 26"),
                ("a callback method of 2.1 renamed", cb21, "handleCertificateRequest(", "handleCertificate(",
                 "IServerCallback::handleCertificateRequest (code 13) is recorded but no longer described"),
            ]
        self.run_cases(cases)

    def location_changes(self):
        flp = os.path.join(self.pkg, "ILocHidlFlpService.hal")
        gnss_parent = os.path.join(self.root, "android", "hardware", "gnss", "1.0", "IGnss.hal")
        cases = [
            # (what, file, old, new, expected message or None when accepted)
            ("two methods swapped", flp,
             "    getAllSupportedFeatures() generates (uint32_t features);\n"
             "    getAllBatchedLocations(int32_t sessionId) generates (int32_t result);\n",
             "    getAllBatchedLocations(int32_t sessionId) generates (int32_t result);\n"
             "    getAllSupportedFeatures() generates (uint32_t features);\n",
             "ILocHidlFlpService::getAllSupportedFeatures has code 3, recorded 2"),
            ("a method inserted in the middle", flp,
             "    getMaxPowerAllocated();\n", "    newMethod();\n    getMaxPowerAllocated();\n",
             "ILocHidlFlpService::newMethod (code 8) is new but not after"),
            ("a method removed", flp, "    getMaxPowerAllocated();\n", "",
             "ILocHidlFlpService::getMaxPowerAllocated (code 8) is recorded but no longer described"),
            ("a method renamed", flp, "deleteAidingData(int64_t flags)", "deleteAllAidingData(int64_t flags)",
             "ILocHidlFlpService::deleteAidingData (code 7) is recorded but no longer described"),
            ("a parent's methods swapped", gnss_parent,
             "    start() generates (bool success);\n    stop() generates (bool success);\n",
             "    stop() generates (bool success);\n    start() generates (bool success);\n",
             "ILocHidlGnss::start has code 3, recorded 2"),
            ("a method appended", flp, "    getMaxPowerAllocated();\n",
             "    getMaxPowerAllocated();\n    newMethod(int32_t x) generates (bool ok);\n", None),
        ]
        self.run_cases(cases)

    def test_hashes_as_recorded(self):
        """Each interface of a server package gets its recorded hash; one
        with no recorded hash is refused."""
        if not os.path.exists(os.path.join(self.pkg, "IServer.hal")):
            self.skipTest("not a server package")
        import argparse
        import hidlgen_binding
        table = os.path.join(self.root, "hashes.txt")
        recorded = hidlgen_binding.read_hashes(table)
        names = ["IServerCallback", "IServer"]
        chains = {n: hidlgen.load(os.path.join(self.pkg, n + ".hal"), self.roots) for n in names}
        package, version = chains["IServer"][-1].package, chains["IServer"][-1].version
        a = argparse.Namespace(roots=self.roots, hashes=[table], offset_type=None, templates=None,
                               virtual_parent=[], form="outside")
        units = [(n, [n]) for n in names]
        out = hidlgen_binding.generate_package(a, package, version, units, chains, self.tmp)
        for n in names:
            digest = recorded["%s@%s::%s" % (package, version, n)]
            text = [t for p, t in out.items() if p.endswith(os.sep + n + ".cpp")][0]
            self.assertIn(", ".join("0x" + digest[k:k + 2] for k in range(0, 64, 2)), text)
        with open(table, encoding="utf-8") as f:
            lines = f.read().split("\n")
        with open(table, "w", encoding="utf-8") as f:
            f.write("\n".join(l for l in lines if not l.endswith("@%s::IServer" % version)))
        with self.assertRaises(hidlgen.Error) as ctx:
            hidlgen_binding.generate_package(a, package, version, units, chains, self.tmp)
        self.assertIn("no recorded hash of %s@%s::IServer" % (package, version), str(ctx.exception))

    def test_recorded_interface_missing(self):
        name = "IServerCallback" if os.path.exists(os.path.join(self.pkg, "IServer.hal")) else "ILocHidlALMR"
        if os.path.exists(os.path.join(self.pkg, "IFactory.hal")):
            name = "IFactory"
        if os.path.exists(os.path.join(self.pkg, "IObjectTracker.hal")):
            name = "IObjectTracker_Callbacks"
        # Left out of the described interfaces (the others still name it).
        with self.assertRaises(hidlgen.Error) as ctx:
            self.check(skip={name})
        self.assertIn("interface %s is recorded but not described" % name, str(ctx.exception))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
