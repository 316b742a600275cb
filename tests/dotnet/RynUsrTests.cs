// The cases of the Python suite for RynUsr.cs, run under Mono against the
// build's library and simulator. A test is a method that throws on failure.
//   mono RynUsrTests.exe HEADER SCRATCH [RYN]    (exit status 0 when every test passes)
// HEADER is ryn_usr.h (the block layout and major version are checked against
// it), SCRATCH a folder for the files, RYN the build's ryn (for images).
using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.IO;
using System.Linq;
using System.Runtime.InteropServices;
using System.Text.RegularExpressions;
using System.Threading;
using RynUsr;

static class RynUsrTests
{
    static string header, scratch, ryn;

    static void Check(bool condition, string what)
    {
        if (!condition) throw new Exception("check failed: " + what);
    }

    static string File_(string name) { return Path.Combine(scratch, name); }

    static string IniValue(string path, string key)
    {
        foreach (string line in File.ReadAllLines(path))
            if (line.StartsWith(key + "=")) return line.Substring(key.Length + 1);
        throw new Exception(key + " not in " + path);
    }

    static void WithValue(string source, string target, string key, string value)
    {
        Regex line = new Regex("^" + Regex.Escape(key) + "=[^\r\n]*", RegexOptions.Multiline);
        string text = File.ReadAllText(source);
        Check(line.IsMatch(text), key + " in " + source);
        File.WriteAllText(target, line.Replace(text, key + "=" + value, 1));
    }

    static T Throws<T>(Action action) where T : Exception
    {
        try
        {
            action();
        }
        catch (T e)
        {
            return e;
        }
        throw new Exception("no " + typeof(T).Name);
    }

    // --- the tests ------------------------------------------------------------------

    static void BlocksAreLaidOutAsTheHeaderAsserts()
    {
        string text = File.ReadAllText(header);
        var blocks = new Dictionary<string, Type> {
            { "cali_info_arg", typeof(RynUsr.Native.CaliInfoArg) },
            { "fw_update_arg", typeof(RynUsr.Native.FwUpdateArg) },
            { "ryn_fw_identity", typeof(RynUsr.Native.FwIdentity) },
        };
        foreach (Match m in Regex.Matches(text, @"sizeof\((\w+)\) == (\d+)"))
            if (blocks.ContainsKey(m.Groups[1].Value))
                Check(Marshal.SizeOf(blocks[m.Groups[1].Value]) == int.Parse(m.Groups[2].Value), m.Value);
        int fields = 0;
        foreach (Match m in Regex.Matches(text, @"offsetof\((\w+), (\w+)\) == (\d+)"))
        {
            // file_name -> FileName, set_update_hdr_fn -> SetUpdateHdrFn
            string name = string.Concat(m.Groups[2].Value.Split('_').Select(p => char.ToUpper(p[0]) + p.Substring(1)));
            Check(Marshal.OffsetOf(blocks[m.Groups[1].Value], name).ToInt64() == long.Parse(m.Groups[3].Value), m.Value);
            ++fields;
        }
        Check(fields == blocks.Values.Sum(t => t.GetFields().Length), "every field is asserted by the header");
    }

    static void VersionIsTheProjectVersionAndMajorTheHeaders()
    {
        string version = Ryn.Version;
        string project = Environment.GetEnvironmentVariable("RYN_USR_PROJECT_VERSION");
        Check(project == null || version == project, version + " is " + project);
        Check(version.StartsWith(Ryn.LibraryMajor + "."), version);
        Check(Regex.IsMatch(File.ReadAllText(header), @"#define RYN_USR_VERSION_MAJOR " + Ryn.LibraryMajor + @"\b"),
              "the header's major version");
    }

    struct RoundTrip
    {
        public string Family, Key, Value;
        public bool Calibration;
        public int Device;
        public RoundTrip(string family, bool calibration, int device, string key, string value)
        {
            Family = family; Calibration = calibration; Device = device; Key = key; Value = value;
        }
    }

    static readonly RoundTrip[] RoundTrips = {
        new RoundTrip("base", true, 0, "cam0_middle_b_l", "123"),
        new RoundTrip("base", false, 0, "serial_num", "SN-DOTNET"),
        new RoundTrip("5810", true, 0, "cam0_poly_c0", "+1.5000000000e+000"),
        new RoundTrip("5810", false, 0, "serial_num", "SN-DOTNET"),
        new RoundTrip("5920", true, 0, "cam0_poly_c0", "77"),
        new RoundTrip("5920", false, 0, "serial_num", "SN-DOTNET"),
        new RoundTrip("6cam", true, 2, "cam0_poly_c0", "-2.5000000000e+000"),
        new RoundTrip("6cam", false, 0, "serial_num", "SN-DOTNET"),
    };

    static void GetSetRoundTripOnEachFamily()
    {
        foreach (RoundTrip t in RoundTrips)
        {
            string what = t.Family + (t.Calibration ? " calibration" : " device information");
            ulong handle = Simulator.Create(t.Family);
            Func<ulong, string, int, IList<string>> get = (h, p, d) => Ryn.DeviceInfoGet(h, p, d);
            Func<ulong, string, int, IList<string>> set = (h, p, d) => Ryn.DeviceInfoSet(h, p, d, writeIdentity: true);
            if (t.Calibration)
            {
                get = (h, p, d) => Ryn.CalibrationGet(h, p, d);
                set = (h, p, d) => Ryn.CalibrationSet(h, p, CalibrationForm.Ini, d);
            }
            Check(get(handle, File_("got.ini"), t.Device).Count == 0, what + ": GET without messages");
            Check(IniValue(File_("got.ini"), t.Key) != t.Value, what + ": a new value");
            WithValue(File_("got.ini"), File_("changed.ini"), t.Key, t.Value);
            Check(set(handle, File_("changed.ini"), t.Device).Count == 0, what + ": SET without messages");
            get(handle, File_("again.ini"), t.Device);
            Check(IniValue(File_("again.ini"), t.Key) == t.Value, what + ": the value read back");
        }
    }

    static void RefusedSetThrowsWithTheLibrarysMessage()
    {
        ulong handle = Simulator.Create("base");
        Ryn.CalibrationGet(handle, File_("before.ini"));
        WithValue(File_("before.ini"), File_("bad.ini"), "cam0_middle_b_l", "zz");
        RynBadValueException e = Throws<RynBadValueException>(() => Ryn.CalibrationSet(handle, File_("bad.ini")));
        Check(e.Message == "CalibrationSet(\"" + File_("bad.ini") + "\") failed: [Error] Bad value of cam0_middle_b_l: zz.", e.Message);
        Check(e.Messages.Count == 1 && e.Operation == "CalibrationSet" && e.Written == false, "the call's message");
        Ryn.CalibrationGet(handle, File_("after.ini"));
        Check(File.ReadAllText(File_("after.ini")) == File.ReadAllText(File_("before.ini")), "the device unchanged");
    }

    static void LoneSurrogateNamesTheBytesThatAreNotUtf8()
    {
        ulong handle = Simulator.Create("base");
        string name = File_("caf\uDCE9.ini");  // the name's byte 0xE9
        Ryn.CalibrationGet(handle, name);
        Ryn.CalibrationSet(handle, name);
        RynException e = Throws<RynException>(() => Ryn.CalibrationSet(handle, File_("gon\uDCE9.ini")));
        Check(e.Message.Contains(File_("gon\uDCE9.ini")), e.Message);
    }

    static void StaleHandleThrowsWithAMessage()
    {
        ulong handle = Simulator.Create("base");
        Simulator.Reset();
        RynException e = Throws<RynStaleHandleException>(() => Ryn.CalibrationGet(handle, File_("stale.ini")));
        Check(e.Messages.Count > 0, "a message: " + e.Message);
    }

    static void ProgressRunsFromZeroToTotalAndStopsAtAFailure()
    {
        ulong handle = Simulator.Create("base");
        var steps = new List<uint>();
        Ryn.DeviceInfoGet(handle, File_("info.ini"), progress: Ryn.Progress(p => { Check(p.Total == 5, "total"); steps.Add(p.Step); }));
        Check(steps.First() == 0 && steps.Last() == 5, "steps 0 to 5: " + string.Join(",", steps));
        Check(steps.SequenceEqual(steps.OrderBy(s => s)), "steps in order");
        steps.Clear();
        Throws<RynFileException>(() => Ryn.CalibrationSet(handle, File_("missing.ini"), progress: Ryn.Progress(p => steps.Add(p.Step))));
        Check(steps.Count > 0 && steps.Last() < 5, "a failure stops early");
    }

    static string BaseImage()
    {
        string image = File_("fw.bin");
        var start = new ProcessStartInfo(ryn, "image build --format base -o \"" + image + "\"") { UseShellExecute = false };
        using (Process p = Process.Start(start))
        {
            p.WaitForExit();
            Check(p.ExitCode == 0, "ryn image build");
        }
        return image;
    }

    static void FirmwareUpdateResetsThroughTheCallback()
    {
        string image = BaseImage();
        ulong handle = Simulator.Create("base");
        int resets = 0;
        var steps = new List<uint>();
        UpdateResult done = Ryn.FirmwareUpdate(handle, image, () => { ++resets; return Simulator.Reset(); },
                                               setUpdateHeader: Simulator.SwitchToUpdateMode, allowDowngrade: true,
                                               allowEmpty: true, progress: Ryn.Progress(p => steps.Add(p.Step)));
        Check(resets > 0 && done.Handle == Simulator.Handle && done.Handle != handle, "the new handle");
        Check(done.Mode == UpdateMode.Normal && steps.Last() == 8, "normal update to step 8");
        Check(Simulator.Trace().Count(c => c.Key == "reset") == resets, "every reset through the callback");

        // A reset that fails (a simulated fault, or a callback answering the invalid handle).
        foreach (bool fault in new[] { true, false })
        {
            handle = Simulator.Create("base");
            if (fault) Simulator.Fail("reset");
            Func<ulong> reset = fault ? (Func<ulong>)Simulator.Reset : () => Ryn.InvalidHandle;
            RynException e = Throws<RynException>(() => Ryn.FirmwareUpdate(handle, image, reset, setUpdateHeader: Simulator.SwitchToUpdateMode,
                                                                            allowDowngrade: true, allowEmpty: true));
            Check(e.Messages.Count > 0, "a failed reset says so");
        }
    }

    static void TwoThreadsGetTheirOwnResultsAndMessages()
    {
        ulong handle = Simulator.Create("base");
        Ryn.CalibrationGet(handle, File_("good.ini"));
        WithValue(File_("good.ini"), File_("bad.ini"), "cam1_middle_b_l", "bad");
        var errors = new List<string>();
        Exception failure = null;
        var getter = new Thread(() => {
            try { for (int i = 0; i < 20; ++i) Ryn.CalibrationGet(handle, File_("got" + i + ".ini")); }
            catch (Exception e) { failure = e; }
        });
        var refused = new Thread(() => {
            for (int i = 0; i < 20; ++i)
            {
                try { Ryn.CalibrationSet(handle, File_("bad.ini")); }
                catch (RynException e) { lock (errors) errors.Add(string.Join("|", e.Messages)); }
            }
        });
        getter.Start(); refused.Start();
        getter.Join(); refused.Join();
        Check(failure == null, "the GETs: " + failure);
        Check(errors.Count == 20 && errors.All(m => m == "[Error] Bad value of cam1_middle_b_l: bad."), "each SET its own message");
        string good = File.ReadAllText(File_("good.ini"));
        for (int i = 0; i < 20; ++i) Check(File.ReadAllText(File_("got" + i + ".ini")) == good, "GET " + i);
    }

    static void BadArgumentsAreRefusedBeforeTheDeviceIsTouched()
    {
        ulong handle = Simulator.Create("base");
        Throws<ArgumentOutOfRangeException>(() => Ryn.CalibrationGet(handle, File_("x.ini"), device: 3));
        Throws<ArgumentOutOfRangeException>(() => Ryn.CalibrationSet(handle, File_("x.ini"), (CalibrationForm)99));
        Throws<ArgumentException>(() => Ryn.CalibrationGet(handle, "a\0b"));
        Throws<ArgumentNullException>(() => Ryn.FirmwareUpdate(handle, File_("x.bin"), null));
        Check(Simulator.Trace().Count == 0, "no device call");
        Check(Throws<SimulatorException>(() => Simulator.Create("toaster")).Message.Length > 0, "the simulator's reason");
    }


    // --- what a host meets ------------------------------------------------------------

    sealed class SkipException : Exception
    {
        public SkipException(string message) : base(message) { }
    }

    static void Needs(string export, object function)
    {
        if (function == null) throw new SkipException("the library has no " + export);
    }

    static string Image(string format)
    {
        string image = File_("fw-" + format + ".bin");
        var start = new ProcessStartInfo(ryn, "image build --format " + format + " -o \"" + image + "\"") { UseShellExecute = false };
        using (Process p = Process.Start(start))
        {
            p.WaitForExit();
            Check(p.ExitCode == 0, "ryn image build " + format);
        }
        return image;
    }

    static string FwMode()
    {
        Simulator.Save(File_("state.json"));
        return Regex.Match(File.ReadAllText(File_("state.json")), "\"current\"\\s*:\\s*\"?([^\",}]+)").Groups[1].Value;
    }

    sealed class Stop : Exception { }

    static IProgress<RynProgress> ThrowingAt(uint at, List<uint> seen = null)
    {
        return Ryn.Progress(p => { if (seen != null) seen.Add(p.Step); if (p.Step == at) throw new Stop(); });
    }

    static void AProgressCallbackThrowingMidUpdateLeavesTheUnitInService()
    {
        string image = Image("base");
        Device device = new Device(Simulator.Create("base"), Simulator.Reset, Simulator.SwitchToUpdateMode);
        ulong before = device.Handle;
        string mode = FwMode();
        Stop e = Throws<Stop>(() => device.FirmwareUpdate(image, allowDowngrade: true, allowEmpty: true, progress: ThrowingAt(4)));
        CallOutcome outcome = Ryn.Outcome(e);
        Check(outcome != null && outcome.Succeeded && outcome.Written == true, "the update ran to its end and wrote the device");
        Check(outcome.Handle == Simulator.Handle && device.Handle == Simulator.Handle && device.Handle != before, "the handle carried forward");
        Check(FwMode() == mode, "the unit back in its normal code: " + FwMode());
        device.CalibrationGet(File_("after-update.ini"));
    }

    static void AProgressCallbackThrowingBeforeASetWritesSaysTheDeviceWasWritten()
    {
        ulong handle = Simulator.Create("base");
        Ryn.CalibrationGet(handle, File_("cb.ini"));
        WithValue(File_("cb.ini"), File_("cb-changed.ini"), "cam0_middle_b_l", "123");
        var seen = new List<uint>();
        Stop e = Throws<Stop>(() => Ryn.CalibrationSet(handle, File_("cb-changed.ini"), progress: ThrowingAt(1, seen)));
        Check(seen.SequenceEqual(new uint[] { 0, 1 }), "not called again once it threw: " + string.Join(",", seen));
        Check(Ryn.Outcome(e).Written == true && Ryn.Outcome(e).Failure == null, "the device was written");
        Ryn.CalibrationGet(handle, File_("cb-again.ini"));
        Check(IniValue(File_("cb-again.ini"), "cam0_middle_b_l") == "123", "the value reached the device");
        // On a failed call, the library's failure comes with it.
        Stop failed = Throws<Stop>(() => Ryn.CalibrationSet(handle, File_("missing.ini"), progress: ThrowingAt(0)));
        Check(Ryn.Outcome(failed).Failure is RynFileException, "the library's failure");
    }

    // The child mode that tests/dotnet/ctrl_c.py runs in a terminal and presses Ctrl-C in: a
    // base update, then what happened.
    static int CtrlCChild(string image)
    {
        Device device = new Device(Simulator.Create("base"), Simulator.Reset, Simulator.SwitchToUpdateMode);
        var steps = new List<uint>();
        try
        {
            // "ready" once the update runs: the driver presses Ctrl-C 0.3 s after it.
            device.FirmwareUpdate(image, allowDowngrade: true, allowEmpty: true, progress: Ryn.Progress(p => {
                if (steps.Count == 0) Console.WriteLine("ready");
                steps.Add(p.Step);
            }));
            Console.WriteLine("no interrupt");
            return 1;
        }
        catch (RynInterruptedException e)
        {
            Console.WriteLine("interrupted after step {0}, written {1}, handle carried {2}", steps.Last(), e.Written,
                              e.Handle == Simulator.Handle && device.Handle == Simulator.Handle);
            return 0;
        }
    }

    // Ryn.Version of a library that has no device library beside it: read from the file.
    static void VersionWithoutADeviceLibrary()
    {
        string alone = File_("alone");
        Directory.CreateDirectory(alone);
        string library = Path.Combine(alone, "libryn_usr.so.0");
        File.Copy(Environment.GetEnvironmentVariable("RYN_USR_LIBRARY"), library, true);
        var start = new ProcessStartInfo("mono", "\"" + typeof(RynUsrTests).Assembly.Location + "\" \"" + header + "\" \"" + scratch + "\" --version") {
            UseShellExecute = false, RedirectStandardOutput = true, RedirectStandardError = true };
        start.EnvironmentVariables["RYN_USR_LIBRARY"] = library;
        start.EnvironmentVariables.Remove("LD_LIBRARY_PATH");
        using (Process p = Process.Start(start))
        {
            string output = p.StandardOutput.ReadToEnd(), errors = p.StandardError.ReadToEnd();
            p.WaitForExit();
            Check(p.ExitCode == 0 && output.Trim() == Ryn.Version, output + errors);
        }
    }

    static void ErrorsNameTheFileAndTheirCause()
    {
        ulong handle = Simulator.Create("base");
        string missing = Path.Combine(File_("no-folder"), "cali.ini");
        RynFileException e = Throws<RynFileException>(() => Ryn.CalibrationGet(handle, missing));
        Check(e.Message.Contains(missing), e.Message);
        e = Throws<RynFileException>(() => Ryn.CalibrationGet(handle, missing, merge: true));
        Check(e.Message.Contains(missing) && e.Message.EndsWith("No such file or directory"), e.Message);
        Ryn.CalibrationGet(handle, File_("base-cali.ini"));
        ulong unit = Simulator.Create("5810");
        RynForeignFileException foreign = Throws<RynForeignFileException>(() => Ryn.CalibrationSet(unit, File_("base-cali.ini")));
        Check(foreign.Message.Contains("holds a calibration of a base controller") && foreign.Written == false, foreign.Message);
        Check(typeof(RynLoadException).IsSubclassOf(typeof(RynException)) && typeof(SimulatorException).IsSubclassOf(typeof(RynException)),
              "load and simulator failures under RynException");
    }

    static void OptionsThatDoNotFitTheDeviceAreRefused()
    {
        File.WriteAllText(File_("x.ini"), "[calibration]\n");
        var cases = new List<KeyValuePair<string, Action<ulong>>> {
            new KeyValuePair<string, Action<ulong>>("base", h => Ryn.CalibrationGet(h, File_("x.ini"), device: 1)),
            new KeyValuePair<string, Action<ulong>>("5920", h => Ryn.CalibrationSet(h, File_("x.ini"), CalibrationForm.CompactIni)),
            new KeyValuePair<string, Action<ulong>>("5920", h => Ryn.CalibrationSet(h, File_("x.ini"), CalibrationForm.Text)),
            new KeyValuePair<string, Action<ulong>>("5810", h => Ryn.FirmwareUpdate(h, File_("x.ini"), Simulator.Reset, UpdateMode.Auto)),
            new KeyValuePair<string, Action<ulong>>("5920", h => Ryn.VersionStringsGet(h, File_("x.ini"))),
        };
        foreach (var c in cases)
        {
            ulong handle = Simulator.Create(c.Key);
            RynUnsupportedOptionException e = Throws<RynUnsupportedOptionException>(() => c.Value(handle));
            Check(e.Message.Contains(c.Key == "base" ? "base controller" : c.Key), e.Message);
            Check(Simulator.Trace().All(t => t.Key == "ryn_check_platform"), "nothing but the platform query: " + e.Message);
        }
    }

    static void AGetWritesAFreshFileUnlessToldToMerge()
    {
        string target = File_("fresh.ini");
        Ryn.CalibrationGet(Simulator.Create("base"), target);
        ulong unit = Simulator.Create("5920");
        Ryn.CalibrationGet(unit, target);
        string fresh = File.ReadAllText(target);
        Check(!fresh.Contains("cam0_middle_b_l") && fresh.Contains("controller=5920"), "a fresh file");
        File.WriteAllText(target, fresh + "[mine]\r\nkept=1\r\n");
        Ryn.CalibrationGet(unit, target, merge: true);
        Check(File.ReadAllText(target).Contains("kept=1"), "merged");
        string[] before = Directory.GetFiles(scratch);
        Simulator.Reset();
        RynStaleHandleException e = Throws<RynStaleHandleException>(() => Ryn.CalibrationGet(unit, target));
        Check(Directory.GetFiles(scratch).Length == before.Length && File.ReadAllText(target).Contains("kept=1"), "a failed GET leaves the file");
        Check(!e.Message.Contains(".tmp"), e.Message);
    }

    static void ExceptionConventions()
    {
        // The standard constructors, and a round trip through serialization.
        foreach (Type t in new[] { typeof(RynException), typeof(RynFileException), typeof(RynForeignFileException),
                                   typeof(RynIdentityChangeException), typeof(RynBadValueException),
                                   typeof(RynUnsupportedOptionException), typeof(RynStaleHandleException),
                                   typeof(RynUpdateException), typeof(RynUpdateRefusedException), typeof(RynLoadException),
                                   typeof(SimulatorException), typeof(RynInterruptedException) })
        {
            Check(t.GetConstructor(Type.EmptyTypes) != null && t.GetConstructor(new[] { typeof(string) }) != null &&
                  t.GetConstructor(new[] { typeof(string), typeof(Exception) }) != null, t.Name + ": standard constructors");
            Check(t.IsSerializable, t.Name + " is serializable");
        }
        var original = new RynUpdateException("FirmwareUpdate", "fw.bin",
            new[] { "[Error] The controller is left in Maskrom mode; a firmware update (ryn fw update IMAGE) brings it back." }, null);
        Check(original.LeftIn == "Maskrom mode" && original.Recovery != null && original.Message.Contains("Maskrom"), original.Message);
        var formatter = new System.Runtime.Serialization.Formatters.Binary.BinaryFormatter();
        using (var stream = new MemoryStream())
        {
            formatter.Serialize(stream, original);
            stream.Position = 0;
            var copy = (RynUpdateException)formatter.Deserialize(stream);
            Check(copy.Message == original.Message && copy.LeftIn == original.LeftIn && copy.Messages.Count == 1 &&
                  copy.Written == null, "the copy");
        }
    }

    static void ImageOfAnotherFamilyIsRefusedBeforeTheUpdate()
    {
        Needs("ryn_fw_update_check", Native().FwUpdateCheck);
        string image = Image("5920");
        ulong handle = Simulator.Create("base");
        Simulator.ClearTrace();
        RynUpdateRefusedException e = Throws<RynUpdateRefusedException>(() => Ryn.FirmwareUpdate(handle, image, Simulator.Reset,
                                                                          setUpdateHeader: Simulator.SwitchToUpdateMode));
        Check(e.Reason == "family" && e.Message.Contains("5920") && e.Message.Contains("base") && e.Written == false, e.Message);
        Check(Simulator.Trace().All(t => t.Key != "reset"), "no reset");
    }

    static void UpdateGuardsAndImageIdentity()
    {
        Needs("ryn_fw_update_check", Native().FwUpdateCheck);
        string image = Image("5810");
        FirmwareIdentity identity = Ryn.GetImageIdentity(image);
        Check(identity.Family == "5810" && !identity.Empty, identity.Detail);
        Device device = new Device(Simulator.Create("5810"), Simulator.Reset);
        UpdateResult done = device.FirmwareUpdate(image, allowDowngrade: true);
        Check(device.Handle == done.Handle && done.Handle == Simulator.Handle, "the handle carried forward");
    }

    static void PreviewListsTheChangesOfASet()
    {
        Needs("ryn_cali_info_preview", Native().CaliInfoPreview);
        ulong handle = Simulator.Create("base");
        Ryn.CalibrationGet(handle, File_("pv.ini"));
        Check(Ryn.Preview(handle, File_("pv.ini")).Count == 0, "no change");
        WithValue(File_("pv.ini"), File_("pv-changed.ini"), "cam0_middle_b_l", "123");
        IList<Change> changes = Ryn.Preview(handle, File_("pv-changed.ini"));
        Check(changes.Count == 1 && changes[0].Key == "cam0_middle_b_l" && changes[0].DeviceValue == "100" &&
              changes[0].FileValue == "123" && !changes[0].Identity, string.Join("; ", changes));
        Ryn.CalibrationGet(handle, File_("pv-after.ini"));
        Check(IniValue(File_("pv-after.ini"), "cam0_middle_b_l") == "100", "nothing written");
    }

    static void DeviceInfoSetOfAnotherUnitsFileThrowsWithoutWriting()
    {
        Needs("ryn_dev_info_preview", Native().DevInfoPreview);
        foreach (string family in new[] { "base", "5810", "5920" })
        {
            ulong handle = Simulator.Create(family);
            Ryn.DeviceInfoGet(handle, File_("mine.ini"));
            WithValue(File_("mine.ini"), File_("other.ini"), "serial_num", "SN-OTHER-UNIT");
            RynIdentityChangeException e = Throws<RynIdentityChangeException>(() => Ryn.DeviceInfoSet(handle, File_("other.ini")));
            Check(e.Changes.Count == 1 && e.Changes[0].Key == "serial_num" && e.Written == false, family + ": " + e.Message);
            Ryn.DeviceInfoGet(handle, File_("after.ini"));
            Check(IniValue(File_("after.ini"), "serial_num") == IniValue(File_("mine.ini"), "serial_num"), family + ": nothing written");
            Ryn.DeviceInfoSet(handle, File_("other.ini"), writeIdentity: true);
        }
    }

    static void FirmwareIdentityOnEveryFamily()
    {
        Needs("ryn_fw_device_identity", Native().FwDeviceIdentity);
        foreach (string family in new[] { "base", "5810", "5920", "6cam" })
        {
            FirmwareIdentity identity = new Device(Simulator.Create(family)).GetFirmwareIdentity();
            Check(identity.Family == (family == "6cam" ? "6cam_4320" : family) && identity.Kind == null, family + ": " + identity.Detail);
            // Only a 5920 reads its code back; a base controller has its version strings.
            Check(identity.Readback == (family == "5920") && (identity.Version != null) == (family == "base"), family + ": " + identity.Detail);
        }
    }

    static RynUsr.Native.Library Native() { return RynUsr.Native.Library.Get(); }

    static int Main(string[] args)
    {
        header = args[0];
        scratch = args[1];
        ryn = args.Length > 2 ? args[2] : null;
        Directory.CreateDirectory(scratch);
        if (args.Length > 3 && args[3] == "--ctrl-c-update") return CtrlCChild(args[2]);
        if (args.Length > 2 && args[2] == "--version") { Console.WriteLine(Ryn.Version); return 0; }
        if (Simulator.Family != null) return 2;  // the simulator first (no device yet), so that the library binds to it
        var tests = new List<Action> {
            BlocksAreLaidOutAsTheHeaderAsserts, VersionIsTheProjectVersionAndMajorTheHeaders,
            GetSetRoundTripOnEachFamily, RefusedSetThrowsWithTheLibrarysMessage,
            LoneSurrogateNamesTheBytesThatAreNotUtf8, StaleHandleThrowsWithAMessage,
            ProgressRunsFromZeroToTotalAndStopsAtAFailure,
            TwoThreadsGetTheirOwnResultsAndMessages, BadArgumentsAreRefusedBeforeTheDeviceIsTouched,
            ErrorsNameTheFileAndTheirCause, OptionsThatDoNotFitTheDeviceAreRefused, AGetWritesAFreshFileUnlessToldToMerge,
            AProgressCallbackThrowingBeforeASetWritesSaysTheDeviceWasWritten, ExceptionConventions,
            VersionWithoutADeviceLibrary,
        };
        if (ryn != null)
            tests.AddRange(new Action[] { FirmwareUpdateResetsThroughTheCallback, AProgressCallbackThrowingMidUpdateLeavesTheUnitInService,
                                          ImageOfAnotherFamilyIsRefusedBeforeTheUpdate,
                                          UpdateGuardsAndImageIdentity });
        tests.AddRange(new Action[] { PreviewListsTheChangesOfASet, DeviceInfoSetOfAnotherUnitsFileThrowsWithoutWriting,
                                      FirmwareIdentityOnEveryFamily });
        string only = Environment.GetEnvironmentVariable("RYN_DOTNET_TEST");
        if (!string.IsNullOrEmpty(only)) tests.RemoveAll(t => t.Method.Name != only);
        int failed = 0, skipped = 0;
        foreach (Action test in tests)
        {
            try
            {
                test();
                Console.WriteLine("PASS " + test.Method.Name);
            }
            catch (SkipException e)
            {
                ++skipped;
                Console.WriteLine("SKIP " + test.Method.Name + ": " + e.Message);
            }
            catch (Exception e)
            {
                ++failed;
                Console.WriteLine("FAIL " + test.Method.Name + ": " + e);
            }
        }
        Console.WriteLine("{0} of {1} passed, {2} skipped", tests.Count - failed - skipped, tests.Count, skipped);
        return failed == 0 ? 0 : 1;
    }
}
