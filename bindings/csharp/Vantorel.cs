// Vantorel for C#: Intel HEX to F-Binary conversion that survives a bad file.
//
// MIT License
//
// Copyright (c) 2026 the Vantorel authors
//
// Permission is hereby granted, free of charge, to any person obtaining a copy
// of this software and associated documentation files (the "Software"), to deal
// in the Software without restriction, including without limitation the rights
// to use, copy, modify, merge, publish, distribute, sublicense, and/or sell
// copies of the Software, and to permit persons to whom the Software is
// furnished to do so, subject to the following conditions:
//
// The above copyright notice and this permission notice shall be included in all
// copies or substantial portions of the Software.
//
// THE SOFTWARE IS PROVIDED "AS IS", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR
// IMPLIED, INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY,
// FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL THE
// AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER
// LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING FROM,
// OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER DEALINGS IN THE
// SOFTWARE.
//
// Add this one file to a C# project as it is; it needs nothing beyond the base
// class library (.NET Framework 4.5 and later, .NET Core, .NET 5 and later,
// Mono) and C# 8 or later for its nullable annotations (the default from .NET
// Core 3.0 on; a .NET Framework project sets <LangVersion>8.0</LangVersion>).
// Keep kestrin (kestrin.exe on Windows, with the Vantorel.dll of its
// archive beside it) next to the program, on PATH, or name it with
// Vantorel.KestrinPath.

#nullable enable

using System;
using System.Collections.Generic;
using System.Collections.ObjectModel;
using System.Diagnostics;
using System.Globalization;
using System.IO;
using System.Runtime.InteropServices;
using System.Text;
using System.Text.RegularExpressions;
using System.Threading;

namespace VantorelInterop
{
    /// <summary>
    /// Converts Intel HEX files into F-Binary files, each conversion in a child
    /// process (kestrin), so that a bad file raises an exception instead of
    /// ending the calling program, as the library itself would.
    /// </summary>
    /// <remarks>
    /// The calls are safe from any number of threads at once: each runs a
    /// process of its own. The child's standard streams are captured, so
    /// nothing reaches the caller's console, and it runs in a private
    /// temporary directory, so nothing is written to the caller's current
    /// directory (the library's diagnostic log is not kept).
    /// </remarks>
    public static class Vantorel
    {
        private static string? kestrinPath;

        /// <summary>
        /// The path of the kestrin program to run, or <see langword="null"/>
        /// (the default) to look for it: beside the assembly that holds this
        /// class, then in the application's base directory, then in each
        /// absolute directory of the <c>PATH</c> environment variable.
        /// A relative path is taken from the current directory when a
        /// conversion starts.
        /// </summary>
        public static string? KestrinPath
        {
            get { return Volatile.Read(ref kestrinPath); }
            set { Volatile.Write(ref kestrinPath, value); }
        }

        /// <summary>
        /// Converts the Intel HEX file <paramref name="input"/> into the
        /// F-Binary file <paramref name="output"/> and returns the number of
        /// data bytes read, with any warnings.
        /// </summary>
        /// <param name="input">The Intel HEX file. A relative path is taken
        /// from the current directory; the messages name it made absolute.</param>
        /// <param name="output">The F-Binary file to write. It is replaced
        /// whole, or not at all: after a failure it holds what it held before
        /// (or is still missing), since the image goes to a new file beside it
        /// that is renamed over it only once complete.</param>
        /// <returns>The byte count (<see cref="ConversionResult.BytesRead"/>)
        /// and the warnings of a conversion that succeeded.</returns>
        /// <exception cref="ArgumentNullException">A path is null.</exception>
        /// <exception cref="ArgumentException">A path is empty or not a valid
        /// path.</exception>
        /// <exception cref="FileNotFoundException">The input does not exist.</exception>
        /// <exception cref="ConversionException">The conversion failed: a bad
        /// record (<see cref="ConversionException.Line"/>,
        /// <see cref="ConversionException.Code"/>), an input that cannot be
        /// read, an output that cannot be created or written.</exception>
        /// <exception cref="InvalidOperationException">kestrin cannot be found
        /// or started.</exception>
        /// <example>
        /// <code>
        /// ConversionResult result = Vantorel.Convert("firmware.hex", "firmware.fbin");
        /// Console.WriteLine(result.BytesRead);
        /// </code>
        /// </example>
        public static ConversionResult Convert(string input, string output)
        {
            string inputPath = FullPath(input, nameof(input));
            string outputPath = FullPath(output, nameof(output));
            string kestrin = FindKestrin();
            string work = Path.Combine(Path.GetTempPath(), "vantorel-" + Guid.NewGuid().ToString("N"));
            Directory.CreateDirectory(work);
            try
            {
                return Run(kestrin, work, inputPath, outputPath);
            }
            finally
            {
                try
                {
                    Directory.Delete(work, true);
                }
                catch (IOException)
                {
                    // A temporary directory left behind is no failure of the conversion.
                }
                catch (UnauthorizedAccessException)
                {
                }
            }
        }

        private static string FullPath(string path, string name)
        {
            if (path == null)
                throw new ArgumentNullException(name);
            if (path.Length == 0)
                throw new ArgumentException("The path is empty.", name);
            // No program can be handed it: the name would end there.
            if (path.IndexOf('\0') >= 0)
                throw new ArgumentException("The path holds a NUL character.", name);
            // Absolute, because kestrin runs in another directory.
            return Path.GetFullPath(path);
        }

        private static bool OnWindows
        {
            get { return Environment.OSVersion.Platform == PlatformID.Win32NT; }
        }

        private static string FindKestrin()
        {
            string name = OnWindows ? "kestrin.exe" : "kestrin";
            string? chosen = KestrinPath;
            if (chosen != null)
            {
                string full = Path.GetFullPath(chosen);
                if (!File.Exists(full))
                    throw new InvalidOperationException("Vantorel.KestrinPath names no file: " + full);
                return full;
            }
            var directories = new List<string>();
            string location = typeof(Vantorel).Assembly.Location;
            string? beside = location.Length > 0 ? Path.GetDirectoryName(location) : null;
            if (beside != null)
                directories.Add(beside);
            directories.Add(AppDomain.CurrentDomain.BaseDirectory);
            // Absolute entries only: a relative one would depend on the current directory.
            foreach (string entry in (Environment.GetEnvironmentVariable("PATH") ?? "").Split(Path.PathSeparator))
            {
                try
                {
                    if (Path.IsPathRooted(entry))
                        directories.Add(entry);
                }
                catch (ArgumentException)
                {
                }
            }
            foreach (string directory in directories)
            {
                try
                {
                    string candidate = Path.Combine(directory, name);
                    if (File.Exists(candidate))
                        return Path.GetFullPath(candidate);
                }
                catch (ArgumentException)
                {
                }
            }
            throw new InvalidOperationException(name + " was found neither beside the program nor on PATH; " +
                                                "set Vantorel.KestrinPath to its path.");
        }

        private static readonly Regex totalsLine = new Regex(@"^Read \d+ lines, (\d+) bytes ", RegexOptions.CultureInvariant);

        private static ConversionResult Run(string kestrin, string work, string inputPath, string outputPath)
        {
            Encoding encoding = ChildEncoding();
            var start = new ProcessStartInfo(kestrin, CommandLine(new[] { "--", inputPath, outputPath }))
            {
                UseShellExecute = false,
                CreateNoWindow = true,
                WorkingDirectory = work,
                RedirectStandardInput = true,
                RedirectStandardOutput = true,
                RedirectStandardError = true,
                StandardOutputEncoding = encoding,
                StandardErrorEncoding = encoding,
            };
            string errors;
            string? totals = null;
            int status;
            using (var child = new Process { StartInfo = start })
            {
                try
                {
                    child.Start();
                }
                catch (System.ComponentModel.Win32Exception e)
                {
                    throw new InvalidOperationException("Cannot start " + kestrin + ": " + e.Message, e);
                }
                child.StandardInput.Close();
                // Standard output carries a line per address record and segment,
                // and the totals as its last line, of which only its end is
                // kept. It is read on a thread of its own, so that neither pipe
                // fills while the other is read.
                var reader = new Thread(() => totals = LastLine(child.StandardOutput)) { IsBackground = true };
                reader.Start();
                errors = child.StandardError.ReadToEnd();
                reader.Join();
                child.WaitForExit();
                status = child.ExitCode;
            }
            string[] lines = errors.Replace("\r\n", "\n").Split('\n');
            Match count = totals == null ? Match.Empty : totalsLine.Match(totals);
            if (status == 0 && count.Success)
            {
                var warnings = new List<string>();
                foreach (string line in lines)
                {
                    if (line.StartsWith("WARNING: ", StringComparison.Ordinal))
                        warnings.Add(line);
                }
                return new ConversionResult(Number(count.Groups[1].Value), new ReadOnlyCollection<string>(warnings));
            }
            throw Failure(errors, status, inputPath, outputPath);
        }

        private static int Number(string digits)
        {
            return int.Parse(digits, NumberStyles.AllowLeadingSign, CultureInfo.InvariantCulture);
        }

        // The last line of the stream, read as bytes: the lines before it are
        // never decoded, and only the stream's last 4 KiB are kept.
        private static string LastLine(StreamReader reader)
        {
            const int kept = 1 << 12;
            var block = new byte[1 << 16];
            var end = new byte[0];
            int size;
            while ((size = reader.BaseStream.Read(block, 0, block.Length)) > 0)
            {
                int fresh = Math.Min(size, kept);
                int old = Math.Min(end.Length, kept - fresh);
                var joined = new byte[old + fresh];
                Buffer.BlockCopy(end, end.Length - old, joined, 0, old);
                Buffer.BlockCopy(block, size - fresh, joined, old, fresh);
                end = joined;
            }
            string text = reader.CurrentEncoding.GetString(end).TrimEnd('\r', '\n');
            return text.Substring(text.LastIndexOf('\n') + 1);
        }

        private static readonly Regex atLine = new Regex(@"^ERROR (?:at|after) line (\d+): (?:code = (-?\d+))?",
                                                         RegexOptions.Multiline | RegexOptions.CultureInvariant);
        private static readonly Regex failedWith = new Regex(@"^ERROR: Conversion failed with error (-?\d+)$",
                                                             RegexOptions.Multiline | RegexOptions.CultureInvariant);

        // The exception for a failed run, from the library's ERROR lines (the
        // line and the code) and kestrin's own last line (FILE:LINE: REASON,
        // or FILE: REASON), which carries the reason in words.
        private static Exception Failure(string errors, int status, string inputPath, string outputPath)
        {
            // The paths stand aside while the lines are read, since a name may
            // hold anything that looks like a line of its own.
            const string inputMark = "\0input\0", outputMark = "\0output\0";
            string text = errors.Replace("\r\n", "\n").Replace(inputPath, inputMark).Replace(outputPath, outputMark);
            var library = new StringBuilder();
            string? own = null;
            foreach (string line in text.Split('\n'))
            {
                if (line.StartsWith("ERROR", StringComparison.Ordinal))
                    library.Append(library.Length > 0 ? "\n" : "").Append(line);
                else if (line.StartsWith("kestrin: ", StringComparison.Ordinal))
                    own = line.Substring("kestrin: ".Length);
            }
            Match at = atLine.Match(text);
            Match failed = failedWith.Match(text);
            int? lineNumber = at.Success ? Number(at.Groups[1].Value) : (int?)null;
            int? code = failed.Success ? Number(failed.Groups[1].Value)
                      : at.Success && at.Groups[2].Success ? Number(at.Groups[2].Value) : (int?)null;
            string? reason = null;
            if (own != null)
            {
                string after = lineNumber != null ? ":" + lineNumber + ": " : ": ";
                int where = own.LastIndexOf(after, StringComparison.Ordinal);
                if (where >= 0)
                    reason = own.Substring(where + after.Length);
            }
            string message = own ?? (library.Length > 0 ? library.ToString()
                                     : "kestrin ended with status " + status + " and no message");
            Func<string, string> restore = s => s.Replace(inputMark, inputPath).Replace(outputMark, outputPath);
            message = restore(message);
            string libraryText = restore(library.ToString());
            // Found by looking rather than by the name in the line, which on
            // Windows may have come back in another code page.
            if (library.ToString().StartsWith("ERROR: Cannot open input file ", StringComparison.Ordinal) &&
                !File.Exists(inputPath) && !Directory.Exists(inputPath))
                return new FileNotFoundException(message, inputPath);
            return new ConversionException(message, lineNumber, code, reason == null ? null : restore(reason), libraryText);
        }

        // What kestrin writes: the system's ANSI code page on Windows, the one
        // the DLL takes paths in; UTF-8 elsewhere.
        private static Encoding ChildEncoding()
        {
            if (!OnWindows)
                return new UTF8Encoding(false);
            try
            {
                return Encoding.GetEncoding(GetACP());
            }
            catch (NotSupportedException)
            {
                return Encoding.Default;
            }
            catch (ArgumentException)
            {
                return Encoding.Default;
            }
        }

        [DllImport("kernel32.dll", ExactSpelling = true)]
        private static extern int GetACP();

        // The child's command line, in the rules of whoever splits it: Mono on
        // Linux and macOS splits it as a POSIX shell does (without expanding
        // anything); everything else, and kestrin.exe itself on Windows, by
        // the rules of the Microsoft C runtime.
        internal static string CommandLine(string[] arguments)
        {
            bool shellRules = !OnWindows && Type.GetType("Mono.Runtime") != null;
            var line = new StringBuilder();
            foreach (string argument in arguments)
            {
                if (line.Length > 0)
                    line.Append(' ');
                line.Append(shellRules ? QuoteForShell(argument) : QuoteForWindows(argument));
            }
            return line.ToString();
        }

        internal static string QuoteForShell(string argument)
        {
            return "'" + argument.Replace("'", "'\\''") + "'";
        }

        // Backslashes are literal except before a quote: there each one is
        // doubled, and the quote escaped.
        internal static string QuoteForWindows(string argument)
        {
            var quoted = new StringBuilder("\"");
            int backslashes = 0;
            foreach (char c in argument)
            {
                if (c == '\\')
                {
                    ++backslashes;
                    continue;
                }
                quoted.Append('\\', c == '"' ? 2 * backslashes + 1 : backslashes).Append(c);
                backslashes = 0;
            }
            return quoted.Append('\\', 2 * backslashes).Append('"').ToString();
        }

        /// <summary>
        /// The library's function itself, for a program that calls it in its
        /// own process.
        /// </summary>
        /// <remarks>
        /// A bad file ends the whole calling process: on any failure the
        /// function writes its ERROR lines to standard error and ends the
        /// process with exit status 1; it never returns an error, and no
        /// exception or <c>finally</c> block of the caller runs. It prints
        /// progress lines on standard output and writes the diagnostic log into
        /// <c>log\vantorel.dll.log</c> under the current directory when that
        /// folder exists. Paths are in the system's ANSI code page on Windows
        /// (a path outside it throws <see cref="ArgumentException"/> here
        /// instead of reaching another file) and in UTF-8 elsewhere. Use
        /// <see cref="Vantorel.Convert"/> to survive a bad file.
        /// </remarks>
        public static class Native
        {
            /// <summary>
            /// <c>hexmain32</c> of the 32-bit (x86) <c>Vantorel.dll</c>, under
            /// its decorated name, in the Windows API convention. It serves a
            /// 64-bit process too: the runtime ignores StdCall there, and the
            /// 64-bit DLL has the name <c>_hexmain32@8</c> as well, so an
            /// "Any CPU" program keeps this one and ships the DLL of the
            /// process's kind. A bad file ends the calling process.
            /// </summary>
            /// <param name="input">The Intel HEX file.</param>
            /// <param name="output">The F-Binary file to write.</param>
            /// <returns>The number of data bytes read.</returns>
            [DllImport("Vantorel.dll", EntryPoint = "_hexmain32@8", CallingConvention = CallingConvention.StdCall,
                       CharSet = CharSet.Ansi, BestFitMapping = false, ThrowOnUnmappableChar = true, ExactSpelling = true)]
            public static extern int hexmain32(string input, string output);

            /// <summary>The 64-bit (x64) <c>Vantorel.dll</c>.</summary>
            public static class X64
            {
                /// <summary>
                /// <c>hexmain32</c> of the 64-bit <c>Vantorel.dll</c> under its
                /// plain name. A bad file ends the calling process.
                /// </summary>
                /// <param name="input">The Intel HEX file.</param>
                /// <param name="output">The F-Binary file to write.</param>
                /// <returns>The number of data bytes read.</returns>
                [DllImport("Vantorel.dll", EntryPoint = "hexmain32", CharSet = CharSet.Ansi, BestFitMapping = false,
                           ThrowOnUnmappableChar = true, ExactSpelling = true)]
                public static extern int hexmain32(string input, string output);
            }

            /// <summary>The Linux library, <c>libvantorel.so.1</c>.</summary>
            public static class Linux
            {
                /// <summary>
                /// <c>hexmain32</c> of <c>libvantorel.so.1</c>, found where the
                /// dynamic loader looks (the installed package, or
                /// <c>LD_LIBRARY_PATH</c>); the paths are passed in UTF-8. A bad
                /// file ends the calling process.
                /// </summary>
                /// <param name="input">The Intel HEX file.</param>
                /// <param name="output">The F-Binary file to write.</param>
                /// <returns>The number of data bytes read.</returns>
                [DllImport("libvantorel.so.1", EntryPoint = "hexmain32", CallingConvention = CallingConvention.Cdecl,
                           CharSet = CharSet.Ansi, ExactSpelling = true)]
                public static extern int hexmain32(string input, string output);
            }
        }
    }

    /// <summary>What a conversion that succeeded gave.</summary>
    public sealed class ConversionResult
    {
        internal ConversionResult(int bytesRead, IReadOnlyList<string> warnings)
        {
            BytesRead = bytesRead;
            Warnings = warnings;
        }

        /// <summary>The number of data bytes read from the Intel HEX file,
        /// the library's result.</summary>
        public int BytesRead { get; }

        /// <summary>
        /// Each <c>WARNING</c> line of the conversion, whole: an input without
        /// an end-of-file record (it may be cut short), or one that goes on
        /// after it. The output holds what was converted all the same.
        /// </summary>
        public IReadOnlyList<string> Warnings { get; }
    }

    /// <summary>
    /// A conversion failed; the output's path keeps what it held before.
    /// </summary>
    /// <remarks>
    /// <see cref="Exception.Message"/> says what went wrong in the words of
    /// kestrin's own line: <c>/home/me/bad.hex:3: checksum mismatch</c>, or
    /// <c>/home/me/out/x.fbin: No such file or directory</c>; for a refusal
    /// that kestrin adds no line to, it is the library's ERROR lines. A
    /// missing input is a <see cref="FileNotFoundException"/> instead; both
    /// are <see cref="IOException"/>s, so one <c>catch (IOException)</c>
    /// takes every failure of a conversion.
    /// </remarks>
    public class ConversionException : IOException
    {
        /// <summary>Creates an exception with no details.</summary>
        public ConversionException()
            : this("The conversion failed.")
        {
        }

        /// <summary>Creates an exception with a message only.</summary>
        /// <param name="message">What went wrong.</param>
        public ConversionException(string message)
            : this(message, null, null, null, message)
        {
        }

        /// <summary>Creates an exception with a message and its cause.</summary>
        /// <param name="message">What went wrong.</param>
        /// <param name="innerException">The cause.</param>
        public ConversionException(string message, Exception innerException)
            : base(message, innerException)
        {
            Errors = message;
        }

        /// <summary>Creates an exception with all its details.</summary>
        /// <param name="message">What went wrong, in words.</param>
        /// <param name="line">The HEX line at fault, or null.</param>
        /// <param name="code">The library's result code, or null.</param>
        /// <param name="reason">The reason in words, or null.</param>
        /// <param name="errors">The library's ERROR lines.</param>
        public ConversionException(string message, int? line, int? code, string? reason, string errors)
            : base(message)
        {
            Line = line;
            Code = code;
            Reason = reason;
            Errors = errors;
        }

        /// <summary>The number of the Intel HEX line at fault, counted from 1;
        /// null where the failure names none (a file that cannot be opened,
        /// created or written).</summary>
        public int? Line { get; }

        /// <summary>The library's negative result code: -1 to -4 and -9 for a
        /// bad record, -10 and below for what the reader refuses (see the
        /// project's docs/errors.md); null where the failure has none.</summary>
        public int? Code { get; }

        /// <summary>The reason in words, as kestrin gives it after the file
        /// and the line (<c>checksum mismatch</c>) or after the file
        /// (<c>No such file or directory</c>); null where kestrin adds no
        /// line.</summary>
        public string? Reason { get; }

        /// <summary>The library's ERROR lines, as it wrote them.</summary>
        public string Errors { get; }
    }
}
