"""Checks the generated WebView2 declarations against the interop assembly's
own metadata: every interface the web view uses is declared with the GUID of
its GuidAttribute and exactly its vtable slots, in order.

usage: webview2_declarations_test.py ASSEMBLY INTERFACE_LIST HEADER
"""

import re
import sys
import unittest

import dnfile

RAW = "Microsoft.Web.WebView2.Core.Raw"
ARGS = sys.argv[1:4]
del sys.argv[1:4]


def read_metadata(path):
    """Interface name → (GUID text, slot names with None for each gap slot, base name)."""
    tables = dnfile.dnPE(path).net.mdtables
    guids = {}
    for attribute in tables.CustomAttribute:
        constructor = attribute.Type.row
        if attribute.Parent.table.name != "TypeDef" or not hasattr(constructor, "Class"):
            continue
        if str(getattr(constructor.Class.row, "TypeName", "")) != "GuidAttribute":
            continue
        value = bytes(attribute.Value.value)
        guids[attribute.Parent.row_index] = value[3:3 + value[2]].decode("ascii").lower()
    bases = {impl.Class.row_index: str(getattr(impl.Interface.row, "TypeName", "")) for impl in tables.InterfaceImpl}
    interfaces = {}
    for index, row in enumerate(tables.TypeDef, start=1):
        if str(row.TypeNamespace) != RAW or not row.Flags.tdInterface:
            continue
        slots = []
        for method in row.MethodList:
            name = str(method.row.Name)
            gap = re.fullmatch(r"_VtblGap\d+_(\d+)", name)
            slots += [None] * int(gap.group(1)) if gap else [name]
        interfaces[str(row.TypeName)] = (guids.get(index), slots, bases.get(index))
    return interfaces


def read_header(path):
    """Interface name → (GUID text, slot names) as the header declares them."""
    with open(path, encoding="utf-8") as header:
        source = header.read()
    guids = {}
    for match in re.finditer(r"__CRT_UUID_DECL\([\w:]+::(\w+), 0x(\w{8}), 0x(\w{4}), 0x(\w{4}), ((?:0x\w{2}(?:, )?){8})\)", source):
        octets = "".join(octet[2:] for octet in match.group(5).split(", "))
        guids[match.group(1)] = f"{match.group(2)}-{match.group(3)}-{match.group(4)}-{octets[:4]}-{octets[4:]}"
    interfaces = {}
    for match in re.finditer(r"^struct (\w+) : IUnknown \{\n(.*?)^\};", source, re.M | re.S):
        slots = re.findall(r"virtual [\w:*]+ STDMETHODCALLTYPE (\w+)\(", match.group(2))
        interfaces[match.group(1)] = (guids.get(match.group(1)), slots)
    return interfaces


class DeclarationsMatchMetadata(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        assembly, listing, header = ARGS
        cls.metadata = read_metadata(assembly)
        cls.declared = read_header(header)
        with open(listing, encoding="utf-8") as names:
            cls.used = [line.strip() for line in names if line.startswith("I")]

    def test_every_used_interface_is_declared_with_its_guid(self):
        self.assertGreater(len(self.used), 10)
        for name in self.used:
            with self.subTest(name):
                self.assertIn(name, self.declared)
                guid = self.metadata[name][0]
                self.assertRegex(guid, r"^[0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12}$")
                self.assertEqual(self.declared[name][0], guid)

    def test_slots_come_in_vtable_order(self):
        for name in self.used:
            with self.subTest(name):
                expected = self.metadata[name][1]
                slots = self.declared[name][1]
                self.assertEqual(len(slots), len(expected))
                for position, (declared, method) in enumerate(zip(slots, expected)):
                    if method is None:
                        self.assertTrue(declared.startswith("unused_slot_"), f"slot {position}: {declared}")
                    else:
                        # COM's put_ accessors are .NET's set_.
                        self.assertEqual(declared, re.sub(r"^set_", "put_", method), f"slot {position}")

    def test_inherited_slots_are_the_whole_base_interface(self):
        def slot_count(name):
            return len(self.metadata[name][1])

        derived = [name for name in self.used if self.metadata[name][2]]
        self.assertIn("ICoreWebView2Environment10", derived)
        for name in derived:
            with self.subTest(name):
                own = [slot for slot in self.metadata[name][1] if slot is not None]
                self.assertEqual(slot_count(name) - len(own), slot_count(self.metadata[name][2]))


if __name__ == "__main__":
    unittest.main(verbosity=2)
