#!/usr/bin/env python3
"""Writes the C++ declarations of WebView2's COM interfaces from the metadata
of Microsoft's interop assembly (Microsoft.Web.WebView2.Core.dll), so that
GUIDs and vtable order come from Microsoft's binary, never typed by hand.

usage: webview2_interfaces.py ASSEMBLY INTERFACE_LIST OUTPUT

INTERFACE_LIST names, one a line, the interfaces and loader functions of the
namespace Microsoft.Web.WebView2.Core.Raw the program uses. Every interface is
declared with all of its slots after IUnknown's, in vtable order; a slot the
assembly keeps only as a gap becomes an unnamed placeholder. Enumerations and
structures the methods take are declared too; other interfaces they mention
are only forward-declared.
"""

import sys

import dnfile

RAW = "Microsoft.Web.WebView2.Core.Raw"
CPP_NAMESPACE = "sorvantel::platform::webview2::raw"
LOADER_DLL = "WebView2Loader.dll"

# ECMA-335 element types and native (marshalling) types used by the assembly.
E_VOID, E_BOOLEAN, E_CHAR = 0x01, 0x02, 0x03
E_STRING, E_PTR, E_BYREF, E_VALUETYPE, E_CLASS = 0x0E, 0x0F, 0x10, 0x11, 0x12
E_INTPTR, E_OBJECT, E_SZARRAY = 0x18, 0x1C, 0x1D
PRIMITIVES = {
    0x04: "INT8", 0x05: "UINT8", 0x06: "INT16", 0x07: "UINT16", 0x08: "INT32",
    0x09: "UINT32", 0x0A: "INT64", 0x0B: "UINT64", 0x0C: "float", 0x0D: "double",
}
N_BOOL, N_BSTR, N_LPWSTR, N_IUNKNOWN, N_STRUCT, N_INTF, N_ERROR = 0x02, 0x13, 0x15, 0x19, 0x1B, 0x1C, 0x2D
INTERFACE_IS_IUNKNOWN = 1
GAP_PREFIX = "_VtblGap"
# Types of other namespaces that COM knows by these names.
FOREIGN_INTERFACES = {"System.Runtime.InteropServices.ComTypes.IStream": "IStream"}


class MetadataError(Exception):
    pass


def text(value):
    return str(value) if value is not None else ""


def blob(value):
    return bytes(value.value if hasattr(value, "value") else value)


def compressed(data, at):
    first = data[at]
    if first & 0x80 == 0:
        return first, at + 1
    if first & 0xC0 == 0x80:
        return ((first & 0x3F) << 8) | data[at + 1], at + 2
    return ((first & 0x1F) << 24) | (data[at + 1] << 16) | (data[at + 2] << 8) | data[at + 3], at + 4


class Assembly:
    def __init__(self, path):
        self.tables = dnfile.dnPE(path).net.mdtables
        self.types = {}
        for index, row in enumerate(self.tables.TypeDef):
            self.types[(text(row.TypeNamespace), text(row.TypeName))] = (index + 1, row)
        self.attributes = {}
        for attribute in self.tables.CustomAttribute or []:
            if attribute.Parent.table.name == "TypeDef":
                self.attributes.setdefault(attribute.Parent.row_index, []).append(attribute)
        self.marshalling = {}
        for row in self.tables.FieldMarshal or []:
            if row.Parent.table.name == "Param":
                self.marshalling[row.Parent.row_index] = blob(row.NativeType)
        self.constants = {}
        for row in self.tables.Constant or []:
            if row.Parent.table.name == "Field":
                self.constants[row.Parent.row_index] = blob(row.Value)

    def type_name(self, coded):
        tag, index = coded & 3, coded >> 2
        if tag == 0:
            row = self.tables.TypeDef[index - 1]
        elif tag == 1:
            row = self.tables.TypeRef[index - 1]
        else:
            raise MetadataError("generic type in a signature")
        return text(row.TypeNamespace), text(row.TypeName)

    def raw_type(self, name):
        found = self.types.get((RAW, name))
        if found is None:
            raise MetadataError(f"{RAW}.{name} is not in the assembly")
        return found

    def attribute_value(self, type_index, attribute_name):
        for attribute in self.attributes.get(type_index, []):
            constructor = attribute.Type.row
            owner = constructor.Class.row if hasattr(constructor, "Class") else None
            if owner is not None and text(getattr(owner, "TypeName", None)) == attribute_name:
                return blob(attribute.Value)
        return None

    def guid(self, type_index, name):
        value = self.attribute_value(type_index, "GuidAttribute")
        if value is None:
            raise MetadataError(f"{name} has no GuidAttribute")
        length, at = compressed(value, 2)  # after the prolog 0x0001
        return value[at:at + length].decode("ascii").lower()

    def interface_type(self, type_index):
        value = self.attribute_value(type_index, "InterfaceTypeAttribute")
        return int.from_bytes(value[2:6], "little") if value is not None else None


class Signature:
    """One element type of a signature blob, with what the C++ side needs."""

    def __init__(self, assembly, data, at):
        self.kind = data[at]
        self.name = None
        self.inner = None
        at += 1
        if self.kind in (E_BYREF, E_PTR, E_SZARRAY):
            self.inner = Signature(assembly, data, at)
            at = self.inner.end
        elif self.kind in (E_VALUETYPE, E_CLASS):
            coded, at = compressed(data, at)
            self.name = assembly.type_name(coded)
        self.end = at


def method_signature(assembly, data):
    at = 1  # calling convention
    count, at = compressed(data, at)
    result = Signature(assembly, data, at)
    at = result.end
    parameters = []
    for _ in range(count):
        parameter = Signature(assembly, data, at)
        at = parameter.end
        parameters.append(parameter)
    return result, parameters


class Writer:
    def __init__(self, assembly):
        self.assembly = assembly
        self.forward = set()
        self.value_types = {}  # name → declaration, each after those it uses
        self.declaring = set()

    def cpp_type(self, signature, native, where, out=False):
        """The C++ type of a parameter of the signature (out: written by the callee)."""
        kind = signature.kind
        if kind in PRIMITIVES:
            if kind == 0x08 and native == N_ERROR:
                return "HRESULT"
            return PRIMITIVES[kind]
        if kind == E_BOOLEAN:
            return "BOOL"
        if kind == E_CHAR:
            return "WCHAR"
        if kind == E_INTPTR:
            return "void*"
        if kind == E_STRING:
            if native not in (N_LPWSTR, None):
                raise MetadataError(f"{where}: string marshalled as 0x{native:02x}")
            return "LPWSTR" if out else "LPCWSTR"
        if kind == E_OBJECT:
            if native == N_IUNKNOWN:
                return "IUnknown*"
            if native == N_STRUCT:
                return "VARIANT"
            raise MetadataError(f"{where}: object marshalled as {native}")
        if kind == E_BYREF:
            return self.cpp_type(signature.inner, native, where, out=True) + "*"
        if kind == E_CLASS:
            namespace, name = signature.name
            full = f"{namespace}.{name}"
            if full in FOREIGN_INTERFACES:
                return FOREIGN_INTERFACES[full] + "*"
            if namespace != RAW:
                raise MetadataError(f"{where}: class {full}")
            self.forward.add(name)
            return name + "*"
        if kind == E_VALUETYPE:
            namespace, name = signature.name
            if namespace != RAW:
                raise MetadataError(f"{where}: value type {namespace}.{name}")
            return self.value_type(name, where)
        raise MetadataError(f"{where}: element type 0x{kind:02x}")

    def value_type(self, name, where):
        # Win32's own structures keep their C tag names.
        if name.startswith("tag"):
            return "::" + name
        if name not in self.value_types and name not in self.declaring:
            self.declaring.add(name)
            self.value_types[name] = self.declare_value_type(name, where)
        return name

    def declare_value_type(self, name, where):
        index, row = self.assembly.raw_type(name)
        base = text(row.Extends.row.TypeName) if row.Extends and row.Extends.row else ""
        fields = list(row.FieldList)
        if base == "Enum":
            lines = [f"enum {name} : INT32 {{"]
            for field in fields:
                if row_is_special(field.row):
                    continue
                value = self.assembly.constants.get(field.row_index)
                if value is None or len(value) != 4:
                    raise MetadataError(f"{name}.{text(field.row.Name)} has no 32-bit value")
                lines.append(f"    {text(field.row.Name)} = {int.from_bytes(value, 'little', signed=True)},")
            lines.append("};")
            return "\n".join(lines)
        if base != "ValueType":
            raise MetadataError(f"{where}: {name} is neither an enumeration nor a structure")
        lines = [f"struct {name} {{"]
        for field in fields:
            data = blob(field.row.Signature)
            field_type = self.cpp_type(Signature(self.assembly, data, 1), None, f"{name}.{text(field.row.Name)}")
            lines.append(f"    {field_type} {text(field.row.Name)};")
        lines.append("};")
        return "\n".join(lines)

    def parameters(self, method, where):
        result, parameters = method_signature(self.assembly, blob(method.Signature))
        rows = {param.row.Sequence: param for param in method.ParamList}
        declared = []
        for position, parameter in enumerate(parameters, start=1):
            row = rows.get(position)
            name = parameter_name(text(row.row.Name) if row else "", position)
            native = self.native(row)
            declared.append(f"{self.cpp_type(parameter, native, f'{where}({name})')} {name}")
        preserve = method.ImplFlags.miPreserveSig
        if preserve:
            if result.kind == E_VOID:
                return "void", declared
            return self.cpp_type(result, N_ERROR, f"{where} result"), declared
        if result.kind != E_VOID:
            native = self.native(rows.get(0))
            declared.append(f"{self.cpp_type(result, native, f'{where} result', out=True)}* result")
        return "HRESULT", declared

    def native(self, param):
        if param is None:
            return None
        value = self.assembly.marshalling.get(param.row_index)
        return value[0] if value else None

    def interface(self, name):
        index, row = self.assembly.raw_type(name)
        if not row.Flags.tdInterface:
            raise MetadataError(f"{name} is not an interface")
        if self.assembly.interface_type(index) != INTERFACE_IS_IUNKNOWN:
            raise MetadataError(f"{name} does not derive from IUnknown")
        guid = self.assembly.guid(index, name)
        # Every slot after IUnknown's is listed, the inherited ones too, so
        # each interface is declared flat on IUnknown.
        lines = [f"struct {name} : IUnknown {{"]
        placeholder = 0
        for method in (entry.row for entry in row.MethodList):
            method_name = text(method.Name)
            if method_name.startswith(GAP_PREFIX):
                for _ in range(gap_size(method_name)):
                    lines.append(f"    virtual HRESULT STDMETHODCALLTYPE unused_slot_{placeholder}() = 0;")
                    placeholder += 1
                continue
            returns, parameters = self.parameters(method, f"{name}.{method_name}")
            lines.append(f"    virtual {returns} STDMETHODCALLTYPE {com_name(method_name)}({', '.join(parameters)}) = 0;")
        lines.append("};")
        return guid, "\n".join(lines)

    def loader_function(self, name):
        for entry in self.assembly.tables.ImplMap or []:
            if text(entry.ImportName) != name:
                continue
            if text(entry.ImportScope.row.Name) != LOADER_DLL:
                raise MetadataError(f"{name} is imported from {text(entry.ImportScope.row.Name)}")
            method = entry.MemberForwarded.row
            _, parameters = method_signature(self.assembly, blob(method.Signature))
            returns, declared = self.parameters(method, name)
            return f"using {name}_function = {returns}(STDAPICALLTYPE*)({', '.join(declared)});"
        raise MetadataError(f"{name} is not imported from {LOADER_DLL}")


def row_is_special(field):
    return field.Flags.fdRTSpecialName or not field.Flags.fdLiteral


def gap_size(name):
    try:
        return int(name.rsplit("_", 1)[1])
    except (IndexError, ValueError):
        raise MetadataError(f"unreadable vtable gap {name}") from None


def com_name(name):
    # The interop assembly turns COM's put_ accessors into .NET's set_.
    return "put_" + name[4:] if name.startswith("set_") else name


CPP_KEYWORDS = {"default", "delete", "new", "operator", "template", "this", "class", "struct", "register"}


def parameter_name(name, position):
    if not name:
        return f"argument{position}"
    return name + "_" if name in CPP_KEYWORDS else name


def guid_macro(name, guid):
    parts = guid.split("-")
    tail = parts[3] + parts[4]
    octets = ", ".join(f"0x{tail[i:i + 2]}" for i in range(0, 16, 2))
    return f"__CRT_UUID_DECL({CPP_NAMESPACE}::{name}, 0x{parts[0]}, 0x{parts[1]}, 0x{parts[2]}, {octets})"


def generate(assembly_path, names):
    writer = Writer(Assembly(assembly_path))
    interfaces = []
    functions = []
    for name in names:
        if name.startswith("I"):
            interfaces.append((name, *writer.interface(name)))
        else:
            functions.append(writer.loader_function(name))
    declared = {name for name, _, _ in interfaces}
    out = [
        "// Generated at build time from the metadata of Microsoft.Web.WebView2.Core.dll",
        "// by cmake/webview2_interfaces.py. Do not edit.",
        "#pragma once",
        "",
        "#include <windows.h>",
        "#include <objidl.h>",
        "#include <oaidl.h>",
        "",
        f"namespace {CPP_NAMESPACE} {{",
        "",
    ]
    out += [f"struct {name};" for name in sorted(writer.forward | declared)]
    out.append("")
    out += [declaration for declaration in writer.value_types.values()]
    out.append("")
    for name, _, declaration in interfaces:
        out += [declaration, ""]
    out += functions
    out += ["", f"}}  // namespace {CPP_NAMESPACE}", ""]
    out += [guid_macro(name, guid) for name, guid, _ in interfaces]
    return "\n".join(out) + "\n"


def main(argv):
    if len(argv) != 4:
        print("usage: webview2_interfaces.py ASSEMBLY INTERFACE_LIST OUTPUT", file=sys.stderr)
        return 2
    assembly_path, list_path, output_path = argv[1:]
    with open(list_path, encoding="utf-8") as listing:
        names = [line.strip() for line in listing if line.strip() and not line.startswith("#")]
    try:
        header = generate(assembly_path, names)
    except MetadataError as error:
        print(f"webview2_interfaces.py: {error}", file=sys.stderr)
        return 1
    with open(output_path, "w", encoding="utf-8") as output:
        output.write(header)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
