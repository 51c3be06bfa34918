// The C# binding against the built kestrin and library, run by Mono.
//
//   BindingTests.exe suite KESTRIN SAMPLE REFERENCE WORK DEF32 DEF64
//   BindingTests.exe native IN OUT
//
// suite prints one line per check ("ok ..." or "FAIL ...") and a closing
// "N passed, N failed" line, and nothing else: a line from a conversion
// reaching this program's console is a failure that the driver sees.
// native calls the library in this process through Vantorel.Native.Linux.

using System;
using System.Collections.Generic;
using System.IO;
using System.Linq;
using System.Reflection;
using System.Runtime.InteropServices;
using System.Text;
using System.Threading;
using VantorelInterop;

static class BindingTests
{
    static int passed, failed;

    static void Check(bool condition, string what)
    {
        what = what.Replace("\n", "\\n");
        lock (typeof(BindingTests))
        {
            if (condition)
            {
                ++passed;
                Console.WriteLine("ok   " + what);
            }
            else
            {
                ++failed;
                Console.WriteLine("FAIL " + what);
            }
        }
    }

    static Exception Thrown(Action action)
    {
        try
        {
            action();
            return null;
        }
        catch (Exception e)
        {
            return e;
        }
    }

    static string sample = "", reference = "", work = "";
    static byte[] referenceBytes = new byte[0];
    static string[] sampleLines = new string[0];

    static int Main(string[] args)
    {
        if (args.Length == 3 && args[0] == "native")
        {
            int bytes = Vantorel.Native.Linux.hexmain32(args[1], args[2]);
            try
            {
                Console.WriteLine("hexmain32 returned " + bytes);
            }
            finally
            {
                Console.WriteLine("finally ran");
            }
            return 0;
        }
        Vantorel.KestrinPath = Path.GetFullPath(args[1]);
        sample = Path.GetFullPath(args[2]);
        reference = Path.GetFullPath(args[3]);
        work = Path.GetFullPath(args[4]);
        referenceBytes = File.ReadAllBytes(reference);
        sampleLines = File.ReadAllLines(sample);

        GoodFile();
        BadRecords();
        ManySegments();
        FileFailures();
        HostileNames();
        Warnings();
        Arguments();
        TwoThreads();
        FindingKestrin(args[1]);
        WindowsQuoting();
        EntryPoints(args[5], args[6]);

        Console.WriteLine("{0} passed, {1} failed", passed, failed);
        return failed == 0 && passed > 0 ? 0 : 1;
    }

    static string Directory(string name)
    {
        string path = Path.Combine(work, name);
        System.IO.Directory.CreateDirectory(path);
        return path;
    }

    static string Listing(string directory)
    {
        return string.Join("\n", System.IO.Directory.GetFileSystemEntries(directory, "*", SearchOption.AllDirectories)
                                     .OrderBy(p => p, StringComparer.Ordinal));
    }

    static string WithLines(string path, IEnumerable<string> lines)
    {
        File.WriteAllText(path, string.Join("\n", lines) + "\n");
        return path;
    }

    // Relative paths from a current directory that holds log/: converted,
    // and the directory, its log/ and the current directory itself as before.
    static void GoodFile()
    {
        string dir = Directory("good");
        System.IO.Directory.CreateDirectory(Path.Combine(dir, "log"));
        File.Copy(sample, Path.Combine(dir, "blink.hex"));
        string before = Listing(dir);
        string cwd = Environment.CurrentDirectory;
        Environment.CurrentDirectory = dir;
        ConversionResult result;
        try
        {
            result = Vantorel.Convert("blink.hex", "blink.fbin");
        }
        finally
        {
            Environment.CurrentDirectory = cwd;
        }
        Check(result.BytesRead == 127, "good file: 127 bytes read, got " + result.BytesRead);
        Check(result.Warnings.Count == 0, "good file: no warnings");
        Check(File.ReadAllBytes(Path.Combine(dir, "blink.fbin")).SequenceEqual(referenceBytes),
              "good file: the output is kestrin's");
        string expected = string.Join("\n", (before + "\n" + Path.Combine(dir, "blink.fbin")).Split('\n')
                                                 .OrderBy(p => p, StringComparer.Ordinal));
        Check(Listing(dir) == expected,
              "good file: nothing but the output added to the current directory, log/ empty");
        Check(Environment.CurrentDirectory == cwd, "good file: the current directory unchanged");
    }

    struct BadCase
    {
        public string Name;
        public int Line;
        public string Text;  // the text of that line
        public int Code;
        public string Reason;
    }

    static readonly BadCase[] badCases =
    {
        new BadCase { Name = "checksum", Line = 3, Text = ":10001000101112131415161718191A1B1C1D1E1F00", Code = -9,
                      Reason = "checksum mismatch" },
        new BadCase { Name = "digit", Line = 2, Text = ":10000000000102030405060708G90A0B0C0D0E0F78", Code = -3,
                      Reason = "not a hex digit" },
        new BadCase { Name = "start", Line = 4, Text = "10002000202122232425262728292A2B2C2D2E2F58", Code = -1,
                      Reason = "no start code ':' at the start of the line" },
        new BadCase { Name = "short", Line = 2, Text = ":1000000000010203", Code = -2,
                      Reason = "record shorter than its byte count" },
        new BadCase { Name = "checksum digit", Line = 5, Text = ":0100300030ZZ", Code = -4,
                      Reason = "not a hex digit in the checksum" },
        new BadCase { Name = "joined", Line = 2, Text = ":0100000000FF:0100010001FD", Code = -16,
                      Reason = "a start code ':' after the checksum (records joined on one line?)" },
    };

    // Each bad record: its line, code and words; an older output keeps its
    // bytes, a missing one stays missing, and no new file is left beside it.
    static void BadRecords()
    {
        string dir = Directory("bad");
        foreach (BadCase bad in badCases)
        {
            var lines = new List<string> { ":020000040800F2" };
            lines.AddRange(Enumerable.Repeat(":0400000001020304F2", 5));
            lines[bad.Line - 1] = bad.Text;
            lines.Add(":00000001FF");
            string input = WithLines(Path.Combine(dir, bad.Name + ".hex"), lines);
            string older = Path.Combine(dir, bad.Name + ".older.fbin");
            File.WriteAllText(older, "older");
            string missing = Path.Combine(dir, bad.Name + ".fbin");
            foreach (string output in new[] { older, missing })
            {
                string before = Listing(dir);
                var e = Thrown(() => Vantorel.Convert(input, output)) as ConversionException;
                string name = bad.Name + (output == older ? " over an older output" : "");
                Check(e != null, name + ": ConversionException");
                if (e == null)
                    continue;
                Check(e.Line == bad.Line && e.Code == bad.Code, name + ": line " + e.Line + ", code " + e.Code);
                Check(e.Reason == bad.Reason, name + ": reason '" + e.Reason + "'");
                Check(e.Message == input + ":" + bad.Line + ": " + bad.Reason, name + ": message '" + e.Message + "'");
                Check(e.Errors.EndsWith("ERROR: Conversion failed with error " + bad.Code, StringComparison.Ordinal) &&
                      e.Errors.StartsWith("ERROR at line " + bad.Line + ": ", StringComparison.Ordinal),
                      name + ": the library's lines '" + e.Errors + "'");
                Check(e is IOException, name + ": an IOException");
                Check(Listing(dir) == before, name + ": the directory as before");
            }
            Check(File.ReadAllText(older) == "older", bad.Name + ": the older output keeps its bytes");
        }
    }

    // Progress lines of several blocks (a line per segment) before the
    // totals, which give the count.
    static void ManySegments()
    {
        string dir = Directory("many");
        var lines = new List<string>();
        for (int i = 0; i < 5000; ++i)
        {
            int address = i * 4;  // a byte, then a gap of three
            int sum = 1 + (address >> 8) + (address & 0xff) + 0x5a;
            lines.Add(string.Format(":01{0:X4}005A{1:X2}", address, -sum & 0xff));
        }
        lines.Add(":00000001FF");
        string input = WithLines(Path.Combine(dir, "many.hex"), lines);
        ConversionResult r = Vantorel.Convert(input, Path.Combine(dir, "many.fbin"));
        Check(r.BytesRead == 5000 && r.Warnings.Count == 0, "5000 segments: 5000 bytes, got " + r.BytesRead);
        Check(new FileInfo(Path.Combine(dir, "many.fbin")).Length == 5000 * 14, "5000 segments: each a head and 2 bytes");
    }

    static void FileFailures()
    {
        string dir = Directory("files");
        string absent = Path.Combine(dir, "absent.hex");
        string output = Path.Combine(dir, "out.fbin");
        var missing = Thrown(() => Vantorel.Convert(absent, output)) as FileNotFoundException;
        Check(missing != null && missing.FileName == absent, "missing input: FileNotFoundException naming it");
        Check(missing != null && missing.Message == absent + ": No such file or directory",
              "missing input: kestrin's words, got '" + (missing == null ? "" : missing.Message) + "'");
        Check(!File.Exists(output), "missing input: no output");

        var gone = Thrown(() => Vantorel.Convert(sample, Path.Combine(dir, "no", "out.fbin"))) as ConversionException;
        Check(gone != null && gone.Line == null && gone.Code == null && gone.Reason == "No such file or directory" &&
              gone.Message == Path.Combine(dir, "no", "out.fbin") + ": No such file or directory",
              "output's directory missing: ConversionException with kestrin's words");

        var into = Thrown(() => Vantorel.Convert(sample, dir)) as ConversionException;
        Check(into != null && into.Line == null && into.Reason == "Is a directory" && into.Message == dir + ": Is a directory",
              "output is a directory: ConversionException, Is a directory");

        var folder = Thrown(() => Vantorel.Convert(dir, output)) as ConversionException;
        Check(folder != null && folder.Line == 1 && folder.Code == -10 && folder.Reason == "read error",
              "input is a directory: line 1, code -10, read error");

        string copy = Path.Combine(dir, "copy.hex");
        File.Copy(sample, copy);
        var same = Thrown(() => Vantorel.Convert(copy, copy)) as ConversionException;
        Check(same != null && same.Message == "ERROR: Output file " + copy + " is the input file" && same.Reason == null,
              "output is the input: the library's line, got '" + (same == null ? "" : same.Message) + "'");
        Check(File.ReadAllText(copy) == File.ReadAllText(sample), "output is the input: the input as it was");

        string empty = Path.Combine(dir, "empty.hex");
        File.WriteAllText(empty, "");
        ConversionResult nothing = Vantorel.Convert(empty, output);
        Check(nothing.BytesRead == 0 && nothing.Warnings.Count == 1 && File.ReadAllBytes(output).Length == 0,
              "empty input: 0 bytes, an empty output and a warning");
    }

    // Names that a shell, the C runtime's rules or a careless split would
    // read otherwise: blanks, letters outside ASCII, quotes, a backslash, a
    // dollar, a leading dash, a line end.
    static void HostileNames()
    {
        string dir = Directory("with space/Grüße ñ 日本 it's $HOME `x` \\ \"q\"");
        string[] inputs = { "-q.hex", "a b.hex", "ü\nline.hex", "x\\", "--", "two\\\\back", "\\$HOME `x`", "it's" };
        foreach (string name in inputs)
        {
            string input = Path.Combine(dir, name);
            File.Copy(sample, input);
            string output = input + " -o.fbin";
            Exception e = Thrown(() =>
            {
                ConversionResult r = Vantorel.Convert(input, output);
                Check(r.BytesRead == 127, "name '" + name + "': 127 bytes");
            });
            Check(e == null, "name '" + name + "': no exception" + (e == null ? "" : ": " + e.Message));
            Check(File.Exists(output) && File.ReadAllBytes(output).SequenceEqual(referenceBytes),
                  "name '" + name + "': the output is kestrin's");
        }
        string bad = Path.Combine(dir, "ü\nERROR at line 9: code = -3\nkestrin: x:9: bad.hex");
        var lines = new List<string>(sampleLines);
        lines[2] = lines[2].Substring(0, lines[2].Length - 1) + "0";
        WithLines(bad, lines);
        var failure = Thrown(() => Vantorel.Convert(bad, bad + ".fbin")) as ConversionException;
        Check(failure != null && failure.Line == 3 && failure.Code == -9 && failure.Message == bad + ":3: checksum mismatch",
              "a name that holds error lines: line 3, code -9, and the name in the message as it is");
    }

    static void Warnings()
    {
        string dir = Directory("warnings");
        string cut = WithLines(Path.Combine(dir, "cut.hex"), sampleLines.Take(sampleLines.Length - 1));
        ConversionResult r = Vantorel.Convert(cut, Path.Combine(dir, "cut.fbin"));
        Check(r.BytesRead == 127 && r.Warnings.Count == 1 &&
              r.Warnings[0] == "WARNING: Input file " + cut + " has no end-of-file record; it may be cut short",
              "no end-of-file record: 127 bytes and the warning, got " + string.Join("|", r.Warnings));
        string longer = WithLines(Path.Combine(dir, "twice.hex"), sampleLines.Concat(sampleLines));
        r = Vantorel.Convert(longer, Path.Combine(dir, "twice.fbin"));
        Check(r.BytesRead == 127 && r.Warnings.Count == 1 &&
              r.Warnings[0].StartsWith("WARNING: Input file " + longer + " goes on after the end-of-file record at line 14",
                                       StringComparison.Ordinal),
              "text after the end-of-file record: the warning, got " + string.Join("|", r.Warnings));
    }

    static void Arguments()
    {
        string output = Path.Combine(work, "arguments.fbin");
        var cases = new[]
        {
            new { Name = "null input", Call = (Action)(() => Vantorel.Convert(null, output)), Param = "input" },
            new { Name = "null output", Call = (Action)(() => Vantorel.Convert(sample, null)), Param = "output" },
            new { Name = "empty input", Call = (Action)(() => Vantorel.Convert("", output)), Param = "input" },
            new { Name = "empty output", Call = (Action)(() => Vantorel.Convert(sample, "")), Param = "output" },
            new { Name = "NUL in input", Call = (Action)(() => Vantorel.Convert(sample + "\0.hex", output)), Param = "input" },
            new { Name = "NUL in output", Call = (Action)(() => Vantorel.Convert(sample, output + "\0x")), Param = "output" },
        };
        foreach (var c in cases)
        {
            var e = Thrown(c.Call) as ArgumentException;
            Check(e != null && e.ParamName == c.Param && (c.Name.StartsWith("null") == e is ArgumentNullException),
                  c.Name + ": " + (c.Name.StartsWith("null") ? "ArgumentNullException" : "ArgumentException") + " for " + c.Param);
        }
        Check(!File.Exists(output), "arguments refused: no output");
    }

    // Good and bad conversions at once from two threads, each with its own result.
    static void TwoThreads()
    {
        string dir = Directory("threads");
        var lines = new List<string>(sampleLines);
        lines[2] = lines[2].Substring(0, lines[2].Length - 1) + "0";
        string bad = WithLines(Path.Combine(dir, "bad.hex"), lines);
        const int rounds = 6;
        var outcomes = new string[2, rounds];
        var start = new Barrier(2);
        var threads = new Thread[2];
        for (int t = 0; t < 2; ++t)
        {
            int me = t;
            threads[t] = new Thread(() =>
            {
                start.SignalAndWait();
                for (int i = 0; i < rounds; ++i)
                {
                    bool good = (i + me) % 2 == 0;
                    string output = Path.Combine(dir, me + "-" + i + ".fbin");
                    try
                    {
                        ConversionResult r = Vantorel.Convert(good ? sample : bad, output);
                        outcomes[me, i] = r.BytesRead + (File.ReadAllBytes(output).SequenceEqual(referenceBytes) ? " same" : " other");
                    }
                    catch (ConversionException e)
                    {
                        outcomes[me, i] = e.Line + " " + e.Code + (File.Exists(output) ? " output" : "");
                    }
                    catch (Exception e)
                    {
                        outcomes[me, i] = e.GetType().Name + ": " + e.Message;
                    }
                }
            });
            threads[t].Start();
        }
        foreach (Thread thread in threads)
            thread.Join();
        for (int t = 0; t < 2; ++t)
            for (int i = 0; i < rounds; ++i)
            {
                string expected = (i + t) % 2 == 0 ? "127 same" : "3 -9";
                Check(outcomes[t, i] == expected, "thread " + t + ", conversion " + i + ": " + outcomes[t, i]);
            }

        // Both into one output at once: each replaces it whole.
        string shared = Path.Combine(Directory("shared"), "shared.fbin");
        var counts = new int[2];
        var together = new Barrier(2);
        threads = Enumerable.Range(0, 2).Select(me => new Thread(() =>
        {
            together.SignalAndWait();
            for (int i = 0; i < rounds; ++i)
                counts[me] += Vantorel.Convert(sample, shared).BytesRead;
        })).ToArray();
        foreach (Thread thread in threads)
            thread.Start();
        foreach (Thread thread in threads)
            thread.Join();
        Check(counts[0] == 127 * rounds && counts[1] == 127 * rounds, "two threads into one output: every conversion done");
        Check(File.ReadAllBytes(shared).SequenceEqual(referenceBytes) &&
              System.IO.Directory.GetFileSystemEntries(Path.GetDirectoryName(shared)).Length == 1,
              "two threads into one output: kestrin's output, and nothing beside it");
    }

    // By the path set, beside the program's assembly, on PATH; and a path set
    // that names nothing.
    static void FindingKestrin(string kestrin)
    {
        string output = Path.Combine(work, "found.fbin");
        string path = Environment.GetEnvironmentVariable("PATH") ?? "";
        string beside = Path.Combine(AppDomain.CurrentDomain.BaseDirectory, "kestrin");
        try
        {
            Vantorel.KestrinPath = Path.Combine(work, "no-kestrin");
            var e = Thrown(() => Vantorel.Convert(sample, output));
            Check(e is InvalidOperationException && e.Message.Contains("no-kestrin"), "KestrinPath naming nothing: InvalidOperationException");
            Vantorel.KestrinPath = sample;
            e = Thrown(() => Vantorel.Convert(sample, output));
            Check(e is InvalidOperationException && e.InnerException != null,
                  "KestrinPath naming a file that is no program: InvalidOperationException, got " + (e == null ? "nothing" : e.GetType().Name));
            foreach (string other in new[] { "/bin/true", "/bin/false" })
            {
                Vantorel.KestrinPath = other;
                e = Thrown(() => Vantorel.Convert(sample, output));
                Check(e is ConversionException && e.Message.StartsWith("kestrin ended with status ", StringComparison.Ordinal),
                      "KestrinPath naming " + other + ": ConversionException, got " + (e == null ? "nothing" : e.GetType().Name + ": " + e.Message));
            }
            Vantorel.KestrinPath = null;
            Environment.SetEnvironmentVariable("PATH", "relative:" + Path.Combine(work, "nothing"));
            e = Thrown(() => Vantorel.Convert(sample, output));
            Check(e is InvalidOperationException, "kestrin nowhere: InvalidOperationException");
            Environment.SetEnvironmentVariable("PATH", Path.Combine(work, "nothing") + ":" + Path.GetDirectoryName(Path.GetFullPath(kestrin)));
            Check(Vantorel.Convert(sample, output).BytesRead == 127, "kestrin on PATH: found");
            Environment.SetEnvironmentVariable("PATH", "");
            File.Copy(kestrin, beside);
            Check(Vantorel.Convert(sample, output).BytesRead == 127, "kestrin beside the assembly: found");
        }
        finally
        {
            File.Delete(beside);
            Environment.SetEnvironmentVariable("PATH", path);
            Vantorel.KestrinPath = Path.GetFullPath(kestrin);
        }
    }

    // The command line for kestrin.exe, which splits it by the Microsoft C
    // runtime's rules (CommandLineToArgvW): no runtime here runs it.
    static void WindowsQuoting()
    {
        string[,] cases =
        {
            { "plain", "\"plain\"" },
            { "", "\"\"" },
            { "C:\\Program Files\\fw.hex", "\"C:\\Program Files\\fw.hex\"" },
            { "C:\\out\\", "\"C:\\out\\\\\"" },
            { "a\"b", "\"a\\\"b\"" },
            { "a\\\"b", "\"a\\\\\\\"b\"" },
            { "\\\\server\\share\\x", "\"\\\\server\\share\\x\"" },
            { "ü ñ", "\"ü ñ\"" },
        };
        for (int i = 0; i < cases.GetLength(0); ++i)
        {
            string quoted = Vantorel.QuoteForWindows(cases[i, 0]);
            Check(quoted == cases[i, 1], "Windows command line of '" + cases[i, 0] + "': " + quoted);
        }
    }

    // The Native declarations name exports of the DLLs' module-definition files.
    static void EntryPoints(string def32, string def64)
    {
        Func<string, string[]> exports = def => File.ReadAllLines(def)
            .SkipWhile(l => l.Trim() != "EXPORTS").Skip(1)
            .Select(l => l.Trim().Split(' ')[0]).Where(n => n.Length > 0).ToArray();
        var table = new[]
        {
            new { Method = typeof(Vantorel.Native).GetMethod("hexmain32"), Library = "Vantorel.dll", Names = exports(def32).Intersect(exports(def64)).ToArray() },
            new { Method = typeof(Vantorel.Native.X64).GetMethod("hexmain32"), Library = "Vantorel.dll", Names = exports(def64) },
            new { Method = typeof(Vantorel.Native.Linux).GetMethod("hexmain32"), Library = "libvantorel.so.1", Names = new[] { "hexmain32" } },
        };
        foreach (var row in table)
        {
            var import = (DllImportAttribute)row.Method.GetCustomAttributes(typeof(DllImportAttribute), false).Single();
            Check(import.Value == row.Library && row.Names.Contains(import.EntryPoint) && import.CharSet == CharSet.Ansi,
                  row.Method.DeclaringType.Name + ".hexmain32 imports " + import.EntryPoint + " from " + import.Value);
        }
    }
}
