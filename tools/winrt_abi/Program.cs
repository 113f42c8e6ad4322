// Writes C++ declarations of WinRT interfaces from Windows metadata (.winmd), for a compiler
// whose headers lack them (mingw-w64): the ids and the vtable order come from the metadata,
// never from a hand.
//
//   winrt_abi <folder of .winmd files> <output header> <full type name>...
//
// An interface named is declared with every method in metadata order (its vtable after the six
// of IInspectable); a delegate instance taken by one of its add_ methods is declared too, its id
// worked out by the WinRT rule for parameterised types. A runtime class named gets a constant
// with its name, so a misspelt class fails here rather than at run time.

using System;
using System.Collections.Generic;
using System.Collections.Immutable;
using System.IO;
using System.Linq;
using System.Reflection;
using System.Reflection.Metadata;
using System.Reflection.PortableExecutable;
using System.Security.Cryptography;
using System.Text;

namespace WinrtAbi;

abstract record Ty;
sealed record Prim(PrimitiveTypeCode Code) : Ty;
sealed record Named(string FullName) : Ty;
sealed record Generic(Named Definition, ImmutableArray<Ty> Arguments) : Ty;
sealed record ByRef(Ty Element) : Ty;
sealed record Unsupported(string What) : Ty;

sealed class Provider : ISignatureTypeProvider<Ty, ImmutableArray<Ty>>
{
    public Ty GetPrimitiveType(PrimitiveTypeCode code) => new Prim(code);
    public Ty GetTypeFromDefinition(MetadataReader r, TypeDefinitionHandle h, byte kind)
    {
        var d = r.GetTypeDefinition(h);
        return new Named(Metadata.Join(r.GetString(d.Namespace), r.GetString(d.Name)));
    }
    public Ty GetTypeFromReference(MetadataReader r, TypeReferenceHandle h, byte kind)
    {
        var t = r.GetTypeReference(h);
        return new Named(Metadata.Join(r.GetString(t.Namespace), r.GetString(t.Name)));
    }
    public Ty GetTypeFromSpecification(MetadataReader r, ImmutableArray<Ty> context, TypeSpecificationHandle h, byte kind) =>
        r.GetTypeSpecification(h).DecodeSignature(this, context);
    public Ty GetSZArrayType(Ty element) => new Unsupported("array");
    public Ty GetArrayType(Ty element, ArrayShape shape) => new Unsupported("array");
    public Ty GetByReferenceType(Ty element) => new ByRef(element);
    public Ty GetGenericInstantiation(Ty definition, ImmutableArray<Ty> arguments) =>
        new Generic((Named)definition, arguments);
    public Ty GetGenericTypeParameter(ImmutableArray<Ty> context, int index) =>
        index < context.Length ? context[index] : new Unsupported("open generic");
    public Ty GetGenericMethodParameter(ImmutableArray<Ty> context, int index) => new Unsupported("generic method");
    public Ty GetPointerType(Ty element) => new Unsupported("pointer");
    public Ty GetFunctionPointerType(MethodSignature<Ty> signature) => new Unsupported("function pointer");
    public Ty GetModifiedType(Ty modifier, Ty unmodified, bool isRequired) => unmodified;
    public Ty GetPinnedType(Ty element) => element;
}

enum Kind { Interface, Class, Enum, Struct, Delegate }

sealed record TypeEntry(MetadataReader Reader, TypeDefinition Definition, string FullName)
{
    public Kind Kind
    {
        get
        {
            if ((Definition.Attributes & TypeAttributes.Interface) != 0) return Kind.Interface;
            return Metadata.BaseName(this) switch
            {
                "System.Enum" => Kind.Enum,
                "System.ValueType" => Kind.Struct,
                "System.MulticastDelegate" => Kind.Delegate,
                _ => Kind.Class,
            };
        }
    }
}

static class Metadata
{
    public static readonly Provider Provider = new();
    public static readonly Dictionary<string, TypeEntry> Types = new();

    public static string Join(string ns, string name) => ns.Length == 0 ? name : ns + "." + name;

    public static void Load(string folder)
    {
        foreach (var path in Directory.GetFiles(folder, "*.winmd").OrderBy(p => p, StringComparer.Ordinal))
        {
            var pe = new PEReader(File.OpenRead(path));  // kept open for the whole run
            // The metadata as written, not as the .NET runtime projects it (IVectorView, not IReadOnlyList).
            var reader = pe.GetMetadataReader(MetadataReaderOptions.None);
            foreach (var h in reader.TypeDefinitions)
            {
                var d = reader.GetTypeDefinition(h);
                var name = Join(reader.GetString(d.Namespace), reader.GetString(d.Name));
                if (name != "<Module>") Types.TryAdd(name, new TypeEntry(reader, d, name));
            }
        }
    }

    public static TypeEntry Find(string fullName) =>
        Types.TryGetValue(fullName, out var e) ? e : throw new Failure($"{fullName} is not in the metadata");

    public static string? BaseName(TypeEntry e)
    {
        var b = e.Definition.BaseType;
        if (b.IsNil) return null;
        return NameOf(e.Reader, b);
    }

    public static string NameOf(MetadataReader r, EntityHandle h) => h.Kind switch
    {
        HandleKind.TypeDefinition => ((Named)Provider.GetTypeFromDefinition(r, (TypeDefinitionHandle)h, 0)).FullName,
        HandleKind.TypeReference => ((Named)Provider.GetTypeFromReference(r, (TypeReferenceHandle)h, 0)).FullName,
        _ => throw new Failure("unexpected handle kind " + h.Kind),
    };

    static string AttributeName(MetadataReader r, CustomAttribute a)
    {
        if (a.Constructor.Kind == HandleKind.MemberReference)
            return NameOf(r, r.GetMemberReference((MemberReferenceHandle)a.Constructor).Parent);
        var m = r.GetMethodDefinition((MethodDefinitionHandle)a.Constructor);
        return NameOf(r, m.GetDeclaringType());
    }

    public static BlobReader? Attribute(MetadataReader r, CustomAttributeHandleCollection attributes, string name)
    {
        foreach (var h in attributes)
        {
            var a = r.GetCustomAttribute(h);
            if (AttributeName(r, a) == name)
            {
                var blob = r.GetBlobReader(a.Value);
                blob.ReadUInt16();  // prolog
                return blob;
            }
        }
        return null;
    }

    public static Guid Iid(TypeEntry e)
    {
        var blob = Attribute(e.Reader, e.Definition.GetCustomAttributes(), "Windows.Foundation.Metadata.GuidAttribute")
            ?? throw new Failure($"{e.FullName} has no GuidAttribute");
        var b = blob;
        var a = b.ReadUInt32();
        var s1 = b.ReadUInt16();
        var s2 = b.ReadUInt16();
        var rest = b.ReadBytes(8);
        return new Guid(a, s1, s2, rest[0], rest[1], rest[2], rest[3], rest[4], rest[5], rest[6], rest[7]);
    }

    public static string DefaultInterface(TypeEntry e)
    {
        foreach (var h in e.Definition.GetInterfaceImplementations())
        {
            var impl = e.Reader.GetInterfaceImplementation(h);
            if (Attribute(e.Reader, impl.GetCustomAttributes(), "Windows.Foundation.Metadata.DefaultAttribute") is null) continue;
            if (impl.Interface.Kind == HandleKind.TypeSpecification)
                throw new Failure($"{e.FullName}: a generic default interface is not supported");
            return NameOf(e.Reader, impl.Interface);
        }
        throw new Failure($"{e.FullName} has no default interface");
    }

    public static Ty EnumUnderlying(TypeEntry e)
    {
        foreach (var h in e.Definition.GetFields())
        {
            var f = e.Reader.GetFieldDefinition(h);
            if (e.Reader.GetString(f.Name) == "value__") return f.DecodeSignature(Provider, ImmutableArray<Ty>.Empty);
        }
        throw new Failure($"{e.FullName} has no value__");
    }

    public static IEnumerable<Ty> StructFields(TypeEntry e)
    {
        foreach (var h in e.Definition.GetFields())
        {
            var f = e.Reader.GetFieldDefinition(h);
            if ((f.Attributes & FieldAttributes.Static) == 0) yield return f.DecodeSignature(Provider, ImmutableArray<Ty>.Empty);
        }
    }
}

sealed class Failure(string message) : Exception(message);

static class WinrtSignature
{
    // The namespace of the version-5 UUIDs of parameterised WinRT types.
    static readonly byte[] Namespace = Convert.FromHexString("11f47ad57b7342c0abae878b1e16adee");

    static string Braced(Guid g) => "{" + g.ToString("D") + "}";

    public static string Of(Ty t) => t switch
    {
        Prim p => p.Code switch
        {
            PrimitiveTypeCode.Boolean => "b1",
            PrimitiveTypeCode.Char => "c2",
            PrimitiveTypeCode.Byte => "u1",
            PrimitiveTypeCode.Int16 => "i2",
            PrimitiveTypeCode.UInt16 => "u2",
            PrimitiveTypeCode.Int32 => "i4",
            PrimitiveTypeCode.UInt32 => "u4",
            PrimitiveTypeCode.Int64 => "i8",
            PrimitiveTypeCode.UInt64 => "u8",
            PrimitiveTypeCode.Single => "f4",
            PrimitiveTypeCode.Double => "f8",
            PrimitiveTypeCode.String => "string",
            PrimitiveTypeCode.Object => "cinterface(IInspectable)",
            _ => throw new Failure("no WinRT signature for " + p.Code),
        },
        Named n when n.FullName == "System.Guid" => "g16",
        Named n => OfNamed(Metadata.Find(n.FullName)),
        Generic g => "pinterface(" + Braced(Metadata.Iid(Metadata.Find(g.Definition.FullName))) + ";" +
                     string.Join(";", g.Arguments.Select(Of)) + ")",
        _ => throw new Failure("no WinRT signature for " + t),
    };

    static string OfNamed(TypeEntry e) => e.Kind switch
    {
        Kind.Interface => Braced(Metadata.Iid(e)),
        Kind.Delegate => "delegate(" + Braced(Metadata.Iid(e)) + ")",
        Kind.Class => "rc(" + e.FullName + ";" + Of(new Named(Metadata.DefaultInterface(e))) + ")",
        Kind.Enum => "enum(" + e.FullName + ";" + Of(Metadata.EnumUnderlying(e)) + ")",
        Kind.Struct => "struct(" + e.FullName + ";" + string.Join(";", Metadata.StructFields(e).Select(Of)) + ")",
        _ => throw new Failure("no WinRT signature for " + e.FullName),
    };

    public static Guid Iid(Ty t)
    {
        var bytes = Namespace.Concat(Encoding.UTF8.GetBytes(Of(t))).ToArray();
        var hash = SHA1.HashData(bytes);
        hash[6] = (byte)((hash[6] & 0x0f) | 0x50);
        hash[8] = (byte)((hash[8] & 0x3f) | 0x80);
        return new Guid(hash.AsSpan(0, 16), bigEndian: true);
    }
}

sealed class Writer
{
    readonly List<TypeEntry> m_interfaces = new();
    readonly List<(string Name, Generic Type)> m_handlers = new();
    readonly List<TypeEntry> m_classes = new();

    public static string ShortName(Ty t) => t switch
    {
        Prim p => p.Code.ToString(),
        Named n => n.FullName[(n.FullName.LastIndexOf('.') + 1)..],
        Generic g => ShortName(g.Definition).Split('`')[0] + "_" + string.Join("_", g.Arguments.Select(ShortName)),
        _ => "Unknown",
    };

    public Writer(IEnumerable<string> names)
    {
        foreach (var name in names)
        {
            var e = Metadata.Find(name);
            switch (e.Kind)
            {
                case Kind.Interface: m_interfaces.Add(e); break;
                case Kind.Class: m_classes.Add(e); break;
                default: throw new Failure($"{name} is neither an interface nor a runtime class");
            }
        }
        // The handlers that the events of the declared interfaces take.
        foreach (var e in m_interfaces)
        {
            foreach (var m in Methods(e))
            {
                if (!m.Name.StartsWith("add_", StringComparison.Ordinal)) continue;
                if (m.Signature.ParameterTypes.FirstOrDefault() is Generic g &&
                    Metadata.Find(g.Definition.FullName).Kind == Kind.Delegate &&
                    m_handlers.All(h => h.Name != ShortName(g)))
                    m_handlers.Add((ShortName(g), g));
            }
        }
    }

    sealed record Method(string Name, MethodSignature<Ty> Signature, List<string> ParameterNames);

    static IEnumerable<Method> Methods(TypeEntry e, ImmutableArray<Ty>? arguments = null)
    {
        var r = e.Reader;
        foreach (var h in e.Definition.GetMethods())
        {
            var m = r.GetMethodDefinition(h);
            var name = r.GetString(m.Name);
            // Overloads have distinct names in the vtable.
            if (Metadata.Attribute(r, m.GetCustomAttributes(), "Windows.Foundation.Metadata.OverloadAttribute") is { } overload)
                name = overload.ReadSerializedString() ?? name;
            if (e.Kind == Kind.Delegate && name != "Invoke") continue;  // .ctor
            var names = m.GetParameters().Select(p => r.GetParameter(p)).Where(p => p.SequenceNumber > 0)
                .OrderBy(p => p.SequenceNumber).Select(p => r.GetString(p.Name)).ToList();
            yield return new Method(name, m.DecodeSignature(Metadata.Provider, arguments ?? ImmutableArray<Ty>.Empty), names);
        }
    }

    // The C++ type of a value at the ABI, or null when this generator does not map it.
    string? Cpp(Ty t) => t switch
    {
        Prim p => p.Code switch
        {
            PrimitiveTypeCode.Boolean => "::boolean",
            PrimitiveTypeCode.Char => "WCHAR",
            PrimitiveTypeCode.Byte => "BYTE",
            PrimitiveTypeCode.Int16 => "INT16",
            PrimitiveTypeCode.UInt16 => "UINT16",
            PrimitiveTypeCode.Int32 => "INT32",
            PrimitiveTypeCode.UInt32 => "UINT32",
            PrimitiveTypeCode.Int64 => "INT64",
            PrimitiveTypeCode.UInt64 => "UINT64",
            PrimitiveTypeCode.Single => "FLOAT",
            PrimitiveTypeCode.Double => "DOUBLE",
            PrimitiveTypeCode.String => "HSTRING",
            PrimitiveTypeCode.Object => "IInspectable*",
            _ => null,
        },
        Named n when n.FullName == "System.Guid" => "GUID",
        Named n when n.FullName == "Windows.Foundation.EventRegistrationToken" => "EventRegistrationToken",
        Named n => CppNamed(Metadata.Find(n.FullName)),
        // Records holding an ImmutableArray compare it by reference: the name tells instances apart.
        Generic g => m_handlers.Any(h => h.Name == ShortName(g)) ? ShortName(g) + "*"
                     : Metadata.Find(g.Definition.FullName).Kind == Kind.Delegate ? "IUnknown*" : "IInspectable*",
        _ => null,
    };

    string? CppNamed(TypeEntry e) => e.Kind switch
    {
        Kind.Interface => m_interfaces.Contains(e) ? ShortName(new Named(e.FullName)) + "*" : "IInspectable*",
        Kind.Class => m_interfaces.Any(i => i.FullName == Metadata.DefaultInterface(e))
            ? ShortName(new Named(Metadata.DefaultInterface(e))) + "*" : "IInspectable*",
        Kind.Delegate => "IUnknown*",
        Kind.Enum => Cpp(Metadata.EnumUnderlying(e)),
        _ => null,
    };

    string Declaration(Method m)
    {
        var parameters = new List<string>();
        for (var i = 0; i < m.Signature.ParameterTypes.Length; ++i)
        {
            var t = m.Signature.ParameterTypes[i];
            var cpp = t is ByRef b ? Cpp(b.Element) + "*" : Cpp(t);
            if (cpp is null || cpp.StartsWith('*')) return Placeholder(m);
            parameters.Add(cpp + " " + m.ParameterNames[i]);
        }
        if (m.Signature.ReturnType is not Prim { Code: PrimitiveTypeCode.Void })
        {
            var cpp = Cpp(m.Signature.ReturnType);
            if (cpp is null) return Placeholder(m);
            parameters.Add(cpp + "* result");
        }
        return $"  virtual HRESULT STDMETHODCALLTYPE {m.Name}({string.Join(", ", parameters)}) = 0;";
    }

    // A method whose types are not mapped keeps its slot; nothing calls it through this header.
    static string Placeholder(Method m) =>
        $"  virtual HRESULT STDMETHODCALLTYPE {m.Name}() = 0;  // parameters not declared here: never called";

    static string UuidArguments(Guid g)
    {
        var b = g.ToByteArray(bigEndian: true);
        var parts = new List<string>
        {
            "0x" + Convert.ToHexString(b, 0, 4).ToLowerInvariant(),
            "0x" + Convert.ToHexString(b, 4, 2).ToLowerInvariant(),
            "0x" + Convert.ToHexString(b, 6, 2).ToLowerInvariant(),
        };
        parts.AddRange(b.Skip(8).Select(x => "0x" + x.ToString("x2")));
        return string.Join(", ", parts);
    }

    public string Write()
    {
        var o = new StringBuilder();
        o.AppendLine("// Generated by tools/winrt_abi from Windows metadata: do not edit.");
        o.AppendLine("#pragma once");
        o.AppendLine();
        o.AppendLine("#include <windows.h>");
        o.AppendLine("#include <eventtoken.h>");
        o.AppendLine("#include <hstring.h>");
        o.AppendLine("#include <inspectable.h>");
        o.AppendLine();
        o.AppendLine("namespace quillane::winrt_abi {");
        o.AppendLine();
        foreach (var e in m_interfaces) o.AppendLine($"struct {ShortName(new Named(e.FullName))};");
        foreach (var (name, _) in m_handlers) o.AppendLine($"struct {name};");
        o.AppendLine();
        o.AppendLine("#pragma GCC diagnostic push");
        o.AppendLine("#pragma GCC diagnostic ignored \"-Wnon-virtual-dtor\"");
        var ids = new List<(string Name, Guid Iid)>();
        foreach (var e in m_interfaces)
        {
            var name = ShortName(new Named(e.FullName));
            var iid = Metadata.Iid(e);
            ids.Add((name, iid));
            o.AppendLine();
            o.AppendLine($"// {e.FullName} {{{iid}}}");
            o.AppendLine($"struct {name} : IInspectable {{");
            foreach (var m in Methods(e)) o.AppendLine(Declaration(m));
            o.AppendLine("};");
        }
        foreach (var (name, type) in m_handlers)
        {
            var iid = WinrtSignature.Iid(type);
            ids.Add((name, iid));
            o.AppendLine();
            o.AppendLine($"// {WinrtSignature.Of(type)}");
            o.AppendLine($"// {{{iid}}}");
            o.AppendLine($"struct {name} : IUnknown {{");
            foreach (var m in Methods(Metadata.Find(type.Definition.FullName), type.Arguments)) o.AppendLine(Declaration(m));
            o.AppendLine("};");
        }
        o.AppendLine();
        o.AppendLine("#pragma GCC diagnostic pop");
        o.AppendLine();
        foreach (var e in m_classes)
        {
            var name = ShortName(new Named(e.FullName));
            o.AppendLine($"inline constexpr wchar_t runtime_class_{name}[] = L\"{e.FullName}\";");
        }
        o.AppendLine();
        o.AppendLine("}  // namespace quillane::winrt_abi");
        o.AppendLine();
        foreach (var (name, iid) in ids)
            o.AppendLine($"__CRT_UUID_DECL(quillane::winrt_abi::{name}, {UuidArguments(iid)})");
        return o.ToString();
    }
}

static class Program
{
    static int Main(string[] args)
    {
        if (args.Length < 3)
        {
            Console.Error.WriteLine("usage: winrt_abi <winmd folder> <output header> <full type name>...");
            return 2;
        }
        try
        {
            Metadata.Load(args[0]);
            var text = new Writer(args.Skip(2)).Write();
            File.WriteAllText(args[1], text, new UTF8Encoding(false));
            return 0;
        }
        catch (Failure f)
        {
            Console.Error.WriteLine("winrt_abi: " + f.Message);
            return 1;
        }
    }
}
