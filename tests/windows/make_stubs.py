"""Writes stand-ins for WebView2 interfaces from the SDK's own header: for each interface named,
a class that implements every method of it (its own and those it inherits from other
interfaces of the header) by answering E_NOTIMPL, and IUnknown without counting references,
for objects that a test owns and that outlive what uses them.

    make_stubs.py <WebView2.h> <output header> <interface>...
"""

import re
import sys

header, output, names = sys.argv[1], sys.argv[2], sys.argv[3:]
text = open(header, encoding="utf-8").read()

# The C++ declaration of each interface: "    Name : public Base\n    {\n    public:\n ... };"
declaration = re.compile(r"^    (\w+) : public (\w+)\n    \{\n    public:\n(.*?)^    \};", re.M | re.S)
method = re.compile(r"virtual (?:/\*[^*]*\*/ )?HRESULT STDMETHODCALLTYPE (\w+)\((.*?)\) = 0;", re.S)

interfaces = {}
for match in declaration.finditer(text):
    name, base, body = match.groups()
    if name in interfaces:
        continue
    methods = []
    for m in method.finditer(body):
        params = re.sub(r"/\*.*?\*/", "", m.group(2))
        params = " ".join(params.split())
        methods.append((m.group(1), params))
    interfaces[name] = (base, methods)


def all_methods(name):
    base, methods = interfaces[name]
    inherited = all_methods(base) if base in interfaces else []
    return inherited + methods


def parameter_types(params):
    if params.strip() in ("", "void"):
        return ""
    kept = []
    for param in params.split(","):
        # Drop the parameter's name: the last identifier, unless it is all there is.
        param = param.strip()
        stripped = re.sub(r"\s*\b\w+$", "", param)
        kept.append(stripped if stripped else param)
    return ", ".join(kept)


out = ["// Generated from WebView2.h when the tests are built. Do not edit.", "#pragma once", "",
       "#include \"webview2.h\"", "",
       "// COM interfaces have no virtual destructor; these objects are never freed through one.",
       "#pragma GCC diagnostic push", "#pragma GCC diagnostic ignored \"-Wnon-virtual-dtor\"", "",
       "namespace quillane::shell::win32::testing {", ""]
for name in names:
    if name not in interfaces:
        sys.exit(f"make_stubs: no interface {name} in {header}")
    out.append(f"class stub_{name} : public {name} {{")
    out.append(" public:")
    out.append("  virtual ~stub_" + name + "() = default;")
    out.append("  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {")
    out.append("    if (object == nullptr) return E_POINTER;")
    # An object of a later version answers for every version it extends.
    chain, base = [name], interfaces[name][0]
    while base in interfaces:
        chain.append(base)
        base = interfaces[base][0]
    tests = " || ".join(f"IsEqualIID(riid, IID_{n})" for n in chain)
    out.append(f"    if (IsEqualIID(riid, IID_IUnknown) || {tests}) {{")
    out.append("      *object = this;")
    out.append("      return S_OK;")
    out.append("    }")
    out.append("    *object = nullptr;")
    out.append("    return E_NOINTERFACE;")
    out.append("  }")
    out.append("  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }")
    out.append("  ULONG STDMETHODCALLTYPE Release() override { return 1; }")
    for method_name, params in all_methods(name):
        out.append(f"  HRESULT STDMETHODCALLTYPE {method_name}({parameter_types(params)}) override {{ return E_NOTIMPL; }}")
    out.append("};")
    out.append("")
out.append("}  // namespace quillane::shell::win32::testing")
out.append("")
out.append("#pragma GCC diagnostic pop")
open(output, "w", encoding="utf-8").write("\n".join(out) + "\n")
