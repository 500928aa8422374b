"""Writes stub classes for the fake WebView2 runtime from the SDK's own WebView2.h.

For each interface named, one class `Stub<Interface>` derives from it and answers every method
of its whole inheritance chain (IUnknown excepted) with E_NOTIMPL; the fakes override what they
record. Generated at build time from the restored header, so the interfaces come from the SDK
and nothing of them is kept in the tree.

usage: make_webview2_stubs.py <WebView2.h> <output.hpp> <Interface>...
"""

import re
import sys

DECLARATION = re.compile(
    r"MIDL_INTERFACE\(\"[0-9a-fA-F-]+\"\)\s*(\w+)\s*:\s*public\s+(\w+)\s*\{\s*public:(.*?)\n    \};",
    re.S)
METHOD = re.compile(r"virtual\s+(?:/\*.*?\*/\s*)?(\w+)\s+STDMETHODCALLTYPE\s+(\w+)\s*\((.*?)\)\s*=\s*0;",
                    re.S)
COMMENT = re.compile(r"/\*.*?\*/", re.S)


def interfaces(header):
    found = {}
    for name, base, body in DECLARATION.findall(header):
        methods = []
        for result, method, params in METHOD.findall(body):
            params = " ".join(COMMENT.sub("", params).split())
            methods.append((result, method, params))
        found[name] = (base, methods)
    return found


def chain(found, name):
    methods = []
    while name != "IUnknown":
        if name not in found:
            sys.exit(f"{name} is not declared in the header")
        base, own = found[name]
        methods = own + methods
        name = base
    return methods


def main():
    header_path, output_path, *names = sys.argv[1:]
    with open(header_path, encoding="utf-8", errors="replace") as file:
        found = interfaces(file.read())
    lines = [
        "// Generated from the WebView2 SDK's header by make_webview2_stubs.py; do not edit.",
        "#pragma once",
        "#include <WebView2.h>",
        "#pragma GCC diagnostic push",
        '#pragma GCC diagnostic ignored "-Wunused-parameter"',
        "namespace dornavik::shell::webview2::fake {",
    ]
    for name in names:
        lines.append(f"class Stub{name} : public {name} {{")
        lines.append(" public:")
        for result, method, params in chain(found, name):
            if result != "HRESULT":
                sys.exit(f"{name}::{method} returns {result}, not HRESULT")
            lines.append(f"  HRESULT STDMETHODCALLTYPE {method}({params}) override {{ return E_NOTIMPL; }}")
        lines.append("};")
    lines += ["}  // namespace dornavik::shell::webview2::fake", "#pragma GCC diagnostic pop", ""]
    with open(output_path, "w", encoding="utf-8") as file:
        file.write("\n".join(lines))


if __name__ == "__main__":
    main()
