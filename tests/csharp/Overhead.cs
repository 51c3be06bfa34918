// What Vantorel.Convert adds over running kestrin -q on the same file from
// the same program: medians of alternating runs, kestrin's streams read as
// Convert reads them. Built with the binding and run by Mono:
//
//   mcs -r:System.Core.dll -out:Overhead.exe Vantorel.cs Overhead.cs
//   mono Overhead.exe KESTRIN IN.hex OUT.fbin RUNS
//
// (Vantorel.cs with its "#nullable enable" line and the "?" of "string?"
// taken out, which Mono's compiler does not know.)

using System;
using System.Diagnostics;
using VantorelInterop;

static class Overhead
{
    static double Kestrin(string kestrin, string input, string output)
    {
        var watch = Stopwatch.StartNew();
        var start = new ProcessStartInfo(kestrin, Vantorel.CommandLine(new[] { "-q", "--", input, output }))
        {
            UseShellExecute = false,
            RedirectStandardOutput = true,
            RedirectStandardError = true,
        };
        using (Process child = Process.Start(start))
        {
            child.StandardOutput.ReadToEnd();
            child.StandardError.ReadToEnd();
            child.WaitForExit();
            if (child.ExitCode != 0)
                throw new InvalidOperationException("kestrin failed");
        }
        return watch.Elapsed.TotalMilliseconds;
    }

    static double Convert(string input, string output)
    {
        var watch = Stopwatch.StartNew();
        Vantorel.Convert(input, output);
        return watch.Elapsed.TotalMilliseconds;
    }

    static void Main(string[] args)
    {
        Vantorel.KestrinPath = args[0];
        int runs = int.Parse(args[3]);
        var kestrin = new double[runs];
        var convert = new double[runs];
        Kestrin(args[0], args[1], args[2]);
        Convert(args[1], args[2]);
        for (int i = 0; i < runs; ++i)
        {
            kestrin[i] = Kestrin(args[0], args[1], args[2]);
            convert[i] = Convert(args[1], args[2]);
        }
        Array.Sort(kestrin);
        Array.Sort(convert);
        Console.WriteLine("{0}: {1} runs, kestrin {2:F1} ms, Vantorel.Convert {3:F1} ms, added {4:F1} ms", args[1], runs,
                          kestrin[runs / 2], convert[runs / 2], convert[runs / 2] - kestrin[runs / 2]);
    }
}
