// RynUsr.cs: ryn_usr for .NET (Framework 4.x, .NET 6 or later, Mono). One
// source file to compile into the host; it loads libryn_usr (ryn_usr.dll on
// Windows) at the first call and calls its exports on the argument blocks of
// ryn_usr.h.
//
// The library is RYN_USR_LIBRARY when set, else ryn_usr.dll / libryn_usr.so.0
// as the system's loader finds it (the host's folder first). Unless the host
// has set RYN_USR_DEFINITIONS_DIR, it is set to the definition files' folder
// of the tree the library came from (share/ryn_usr, or the library's own
// folder when they lie there). For tests, Simulator drives the simulated
// device library; use it before the first call of Ryn.
//
// Every operation returns the call's messages (warnings) and throws a
// RynException of the failure's cause (RynFileException, ...), whose Message
// names the call, the file, the first error the library reported and the
// last message, whose Messages hold every message of the call and whose
// Written says whether the device was written. An exception thrown by a
// callback stops further calls of that callback, the call runs to its end (a
// firmware update's resets are still answered with the device's real
// handle), then the callback's exception is rethrown with the call's outcome
// in its Data (Ryn.Outcome(e)). Ctrl-C (Console.CancelKeyPress) during a call
// is held and thrown as RynInterruptedException when the call returns.
// Callbacks run on the calling thread while the library holds its lock: a
// callback must never wait for another thread that calls the library (a UI
// thread's Invoke from a progress callback, while that thread calls the
// library, deadlocks).
using System;
using System.Collections;
using System.Collections.Generic;
using System.IO;
using System.Runtime.ExceptionServices;
using System.Runtime.InteropServices;
using System.Runtime.Serialization;
using System.Text;
using System.Text.RegularExpressions;

namespace RynUsr
{
    /// <summary>A call of ryn_usr failed; the base of every exception of this wrapper.</summary>
    /// <remarks>The Message names the call, the file concerned, the first error the library
    /// reported and the last message.</remarks>
    [Serializable]
    public class RynException : Exception
    {
        /// <summary>Every message of the call, formatted, without the final newline.</summary>
        public IList<string> Messages { get; private set; }
        /// <summary>The call that failed, e.g. "CalibrationSet"; null when none.</summary>
        public string Operation { get; private set; }
        /// <summary>The file or image concerned, or null.</summary>
        public string Path { get; private set; }
        /// <summary>Whether the device was written: false (it was not), true (the write completed),
        /// null (the failure came after the write had begun).</summary>
        public bool? Written { get; internal set; }
        /// <summary>The device's handle after the call when a firmware update changed it, else null.</summary>
        public ulong? Handle { get; internal set; }

        /// <summary>A RynException without a message.</summary>
        public RynException() : this((string)null) { }

        /// <summary>A RynException with the message.</summary>
        /// <param name="message">The text of the exception.</param>
        public RynException(string message) : this(message, (Exception)null) { }

        /// <summary>A RynException with the message and the exception that caused it.</summary>
        /// <param name="message">The text of the exception.</param>
        /// <param name="innerException">The exception that caused this one, or null.</param>
        public RynException(string message, Exception innerException) : base(message, innerException)
        {
            Messages = new List<string>().AsReadOnly();
            Written = false;
        }

        /// <summary>The exception of a failed call: the text from its messages.</summary>
        /// <param name="operation">The call, e.g. "CalibrationSet".</param>
        /// <param name="path">The file or image concerned, or null.</param>
        /// <param name="messages">Every message of the call.</param>
        /// <param name="written">Whether the device was written (null: may have been).</param>
        public RynException(string operation, string path, IList<string> messages, bool? written)
            : this(Failure.Text(operation, path, messages), operation, path, messages, written) { }

        /// <summary>A failed call with a text of its own.</summary>
        /// <param name="message">The text of the exception.</param>
        /// <param name="operation">The call, e.g. "CalibrationSet".</param>
        /// <param name="path">The file or image concerned, or null.</param>
        /// <param name="messages">Every message of the call.</param>
        /// <param name="written">Whether the device was written (null: may have been).</param>
        public RynException(string message, string operation, string path, IList<string> messages, bool? written)
            : base(message)
        {
            Operation = operation;
            Path = path;
            Messages = new List<string>(messages ?? new string[0]).AsReadOnly();
            Written = written;
        }

        /// <summary>Deserializes a RynException.</summary>
        /// <param name="info">The serialized data.</param>
        /// <param name="context">The source of the data.</param>
        protected RynException(SerializationInfo info, StreamingContext context) : base(info, context)
        {
            Messages = new List<string>((string[])info.GetValue("Messages", typeof(string[])) ?? new string[0]).AsReadOnly();
            Operation = info.GetString("Operation");
            Path = info.GetString("Path");
            Written = (bool?)info.GetValue("Written", typeof(bool?));
        }

        /// <summary>Serializes the exception with its messages, operation, path and Written.</summary>
        /// <param name="info">The data to fill.</param>
        /// <param name="context">The destination.</param>
        public override void GetObjectData(SerializationInfo info, StreamingContext context)
        {
            base.GetObjectData(info, context);
            string[] messages = new string[Messages.Count];
            Messages.CopyTo(messages, 0);
            info.AddValue("Messages", messages);
            info.AddValue("Operation", Operation);
            info.AddValue("Path", Path);
            info.AddValue("Written", Written, typeof(bool?));
        }
    }

    // The standard constructors of each cause, declared once per class.
    /// <summary>A file or folder cannot be opened, read, written or created, or does not exist.</summary>
    [Serializable]
    public class RynFileException : RynException
    {
        /// <summary>A RynFileException without a message.</summary>
        public RynFileException() { }
        /// <summary>A RynFileException with the message.</summary>
        /// <param name="message">The text of the exception.</param>
        public RynFileException(string message) : base(message) { }
        /// <summary>A RynFileException with the message and its cause.</summary>
        /// <param name="message">The text of the exception.</param>
        /// <param name="innerException">The exception that caused this one.</param>
        public RynFileException(string message, Exception innerException) : base(message, innerException) { }
        /// <summary>The exception of a failed call.</summary>
        /// <param name="operation">The call.</param>
        /// <param name="path">The file concerned.</param>
        /// <param name="messages">Every message of the call.</param>
        /// <param name="written">Whether the device was written.</param>
        public RynFileException(string operation, string path, IList<string> messages, bool? written)
            : base(operation, path, messages, written) { }
        /// <summary>Deserializes the exception.</summary>
        /// <param name="info">The serialized data.</param>
        /// <param name="context">The source of the data.</param>
        protected RynFileException(SerializationInfo info, StreamingContext context) : base(info, context) { }
    }

    /// <summary>The file or image belongs to another kind of device, record or request: nothing was written.</summary>
    [Serializable]
    public class RynForeignFileException : RynException
    {
        /// <summary>A RynForeignFileException without a message.</summary>
        public RynForeignFileException() { }
        /// <summary>A RynForeignFileException with the message.</summary>
        /// <param name="message">The text of the exception.</param>
        public RynForeignFileException(string message) : base(message) { }
        /// <summary>A RynForeignFileException with the message and its cause.</summary>
        /// <param name="message">The text of the exception.</param>
        /// <param name="innerException">The exception that caused this one.</param>
        public RynForeignFileException(string message, Exception innerException) : base(message, innerException) { }
        /// <summary>The exception of a failed call.</summary>
        /// <param name="operation">The call.</param>
        /// <param name="path">The file concerned.</param>
        /// <param name="messages">Every message of the call.</param>
        /// <param name="written">Whether the device was written.</param>
        public RynForeignFileException(string operation, string path, IList<string> messages, bool? written)
            : base(operation, path, messages, written) { }
        /// <summary>A refusal with a text of its own.</summary>
        /// <param name="message">The text of the exception.</param>
        /// <param name="operation">The call.</param>
        /// <param name="path">The file concerned.</param>
        public RynForeignFileException(string message, string operation, string path)
            : base(message, operation, path, null, false) { }
        /// <summary>Deserializes the exception.</summary>
        /// <param name="info">The serialized data.</param>
        /// <param name="context">The source of the data.</param>
        protected RynForeignFileException(SerializationInfo info, StreamingContext context) : base(info, context) { }
    }

    /// <summary>A SET would change what identifies the unit or its record (serial number, controller,
    /// record length, version): the file is another unit's. Nothing was written; writeIdentity: true
    /// writes it.</summary>
    [Serializable]
    public class RynIdentityChangeException : RynForeignFileException
    {
        /// <summary>The identity changes the SET would make.</summary>
        public IList<Change> Changes { get; private set; }
        /// <summary>A RynIdentityChangeException without a message.</summary>
        public RynIdentityChangeException() { Changes = new List<Change>().AsReadOnly(); }
        /// <summary>A RynIdentityChangeException with the message.</summary>
        /// <param name="message">The text of the exception.</param>
        public RynIdentityChangeException(string message) : base(message) { Changes = new List<Change>().AsReadOnly(); }
        /// <summary>A RynIdentityChangeException with the message and its cause.</summary>
        /// <param name="message">The text of the exception.</param>
        /// <param name="innerException">The exception that caused this one.</param>
        public RynIdentityChangeException(string message, Exception innerException) : base(message, innerException)
        {
            Changes = new List<Change>().AsReadOnly();
        }
        /// <summary>The refusal of a SET that would change these identity keys.</summary>
        /// <param name="operation">The call.</param>
        /// <param name="path">The file concerned.</param>
        /// <param name="changes">The identity changes.</param>
        public RynIdentityChangeException(string operation, string path, IList<Change> changes)
            : base(Failure.IdentityText(operation, path, changes), operation, path)
        {
            Changes = new List<Change>(changes).AsReadOnly();
        }
        /// <summary>Deserializes the exception.</summary>
        /// <param name="info">The serialized data.</param>
        /// <param name="context">The source of the data.</param>
        protected RynIdentityChangeException(SerializationInfo info, StreamingContext context) : base(info, context)
        {
            Changes = new List<Change>().AsReadOnly();
        }
    }

    /// <summary>A value of the file is not one the record takes: nothing was written.</summary>
    [Serializable]
    public class RynBadValueException : RynException
    {
        /// <summary>A RynBadValueException without a message.</summary>
        public RynBadValueException() { }
        /// <summary>A RynBadValueException with the message.</summary>
        /// <param name="message">The text of the exception.</param>
        public RynBadValueException(string message) : base(message) { }
        /// <summary>A RynBadValueException with the message and its cause.</summary>
        /// <param name="message">The text of the exception.</param>
        /// <param name="innerException">The exception that caused this one.</param>
        public RynBadValueException(string message, Exception innerException) : base(message, innerException) { }
        /// <summary>The exception of a failed call.</summary>
        /// <param name="operation">The call.</param>
        /// <param name="path">The file concerned.</param>
        /// <param name="messages">Every message of the call.</param>
        /// <param name="written">Whether the device was written.</param>
        public RynBadValueException(string operation, string path, IList<string> messages, bool? written)
            : base(operation, path, messages, written) { }
        /// <summary>Deserializes the exception.</summary>
        /// <param name="info">The serialized data.</param>
        /// <param name="context">The source of the data.</param>
        protected RynBadValueException(SerializationInfo info, StreamingContext context) : base(info, context) { }
    }

    /// <summary>An option that does not fit the device, refused before the call, or an operation the
    /// device's family does not offer.</summary>
    [Serializable]
    public class RynUnsupportedOptionException : RynException
    {
        /// <summary>A RynUnsupportedOptionException without a message.</summary>
        public RynUnsupportedOptionException() { }
        /// <summary>A RynUnsupportedOptionException with the message.</summary>
        /// <param name="message">The text of the exception.</param>
        public RynUnsupportedOptionException(string message) : base(message) { }
        /// <summary>A RynUnsupportedOptionException with the message and its cause.</summary>
        /// <param name="message">The text of the exception.</param>
        /// <param name="innerException">The exception that caused this one.</param>
        public RynUnsupportedOptionException(string message, Exception innerException) : base(message, innerException) { }
        /// <summary>The exception of a failed call.</summary>
        /// <param name="operation">The call.</param>
        /// <param name="path">The file concerned.</param>
        /// <param name="messages">Every message of the call.</param>
        /// <param name="written">Whether the device was written.</param>
        public RynUnsupportedOptionException(string operation, string path, IList<string> messages, bool? written)
            : base(operation, path, messages, written) { }
        /// <summary>Deserializes the exception.</summary>
        /// <param name="info">The serialized data.</param>
        /// <param name="context">The source of the data.</param>
        protected RynUnsupportedOptionException(SerializationInfo info, StreamingContext context) : base(info, context) { }
    }

    /// <summary>The device library refused the handle: the device was reset or is gone. Use a new
    /// handle (after a firmware update: the one it returned).</summary>
    [Serializable]
    public class RynStaleHandleException : RynException
    {
        /// <summary>A RynStaleHandleException without a message.</summary>
        public RynStaleHandleException() { }
        /// <summary>A RynStaleHandleException with the message.</summary>
        /// <param name="message">The text of the exception.</param>
        public RynStaleHandleException(string message) : base(message) { }
        /// <summary>A RynStaleHandleException with the message and its cause.</summary>
        /// <param name="message">The text of the exception.</param>
        /// <param name="innerException">The exception that caused this one.</param>
        public RynStaleHandleException(string message, Exception innerException) : base(message, innerException) { }
        /// <summary>The exception of a failed call.</summary>
        /// <param name="operation">The call.</param>
        /// <param name="path">The file concerned.</param>
        /// <param name="messages">Every message of the call.</param>
        /// <param name="written">Whether the device was written.</param>
        public RynStaleHandleException(string operation, string path, IList<string> messages, bool? written)
            : base(operation, path, messages, written) { }
        /// <summary>Deserializes the exception.</summary>
        /// <param name="info">The serialized data.</param>
        /// <param name="context">The source of the data.</param>
        protected RynStaleHandleException(SerializationInfo info, StreamingContext context) : base(info, context) { }
    }

    /// <summary>A firmware update failed. LeftIn says where the controller was left, Recovery what
    /// brings it back; Handle is the device's handle after the update.</summary>
    [Serializable]
    public class RynUpdateException : RynException
    {
        /// <summary>Where the controller was left ("Maskrom mode", "its update mode", ...), or null when
        /// the library took it back or it never left its code.</summary>
        public string LeftIn { get; private set; }
        /// <summary>What brings the controller back, or null.</summary>
        public string Recovery { get; private set; }
        /// <summary>A RynUpdateException without a message.</summary>
        public RynUpdateException() { }
        /// <summary>A RynUpdateException with the message.</summary>
        /// <param name="message">The text of the exception.</param>
        public RynUpdateException(string message) : base(message) { }
        /// <summary>A RynUpdateException with the message and its cause.</summary>
        /// <param name="message">The text of the exception.</param>
        /// <param name="innerException">The exception that caused this one.</param>
        public RynUpdateException(string message, Exception innerException) : base(message, innerException) { }
        /// <summary>The exception of a failed update.</summary>
        /// <param name="operation">The call.</param>
        /// <param name="path">The image concerned.</param>
        /// <param name="messages">Every message of the call.</param>
        /// <param name="written">Whether the device was written.</param>
        public RynUpdateException(string operation, string path, IList<string> messages, bool? written)
            : base(Failure.UpdateText(operation, path, messages), operation, path, messages, written)
        {
            LeftIn = Failure.LeftIn(messages);
            if (LeftIn != null) Recovery = Failure.Recovery;
        }
        /// <summary>Deserializes the exception.</summary>
        /// <param name="info">The serialized data.</param>
        /// <param name="context">The source of the data.</param>
        protected RynUpdateException(SerializationInfo info, StreamingContext context) : base(info, context)
        {
            LeftIn = info.GetString("LeftIn");
            Recovery = info.GetString("Recovery");
        }
        /// <summary>Serializes the exception with LeftIn and Recovery.</summary>
        /// <param name="info">The data to fill.</param>
        /// <param name="context">The destination.</param>
        public override void GetObjectData(SerializationInfo info, StreamingContext context)
        {
            base.GetObjectData(info, context);
            info.AddValue("LeftIn", LeftIn);
            info.AddValue("Recovery", Recovery);
        }
    }

    /// <summary>The image does not fit the device (another family, an older version, no code),
    /// checked by the library before the update: nothing was written.</summary>
    [Serializable]
    public class RynUpdateRefusedException : RynException
    {
        /// <summary>"family" (an image of another family), "empty" (no code; allowEmpty takes it) or
        /// "downgrade" (older than the device's firmware, or its version unreadable; allowDowngrade
        /// takes it).</summary>
        public string Reason { get; internal set; }
        /// <summary>A RynUpdateRefusedException without a message.</summary>
        public RynUpdateRefusedException() { }
        /// <summary>A RynUpdateRefusedException with the message.</summary>
        /// <param name="message">The text of the exception.</param>
        public RynUpdateRefusedException(string message) : base(message) { }
        /// <summary>A RynUpdateRefusedException with the message and its cause.</summary>
        /// <param name="message">The text of the exception.</param>
        /// <param name="innerException">The exception that caused this one.</param>
        public RynUpdateRefusedException(string message, Exception innerException) : base(message, innerException) { }
        /// <summary>The refusal of the library's update check.</summary>
        /// <param name="operation">The call.</param>
        /// <param name="path">The image concerned.</param>
        /// <param name="messages">Every message of the check.</param>
        /// <param name="written">Whether the device was written (false).</param>
        public RynUpdateRefusedException(string operation, string path, IList<string> messages, bool? written)
            : base(operation, path, messages, written) { }
        /// <summary>Deserializes the exception.</summary>
        /// <param name="info">The serialized data.</param>
        /// <param name="context">The source of the data.</param>
        protected RynUpdateRefusedException(SerializationInfo info, StreamingContext context) : base(info, context) { }
    }

    /// <summary>The library (or the simulator) cannot be found or loaded.</summary>
    [Serializable]
    public class RynLoadException : RynException
    {
        /// <summary>A RynLoadException without a message.</summary>
        public RynLoadException() { }
        /// <summary>A RynLoadException with the message.</summary>
        /// <param name="message">The text of the exception.</param>
        public RynLoadException(string message) : base(message) { }
        /// <summary>A RynLoadException with the message and its cause.</summary>
        /// <param name="message">The text of the exception.</param>
        /// <param name="innerException">The exception that caused this one.</param>
        public RynLoadException(string message, Exception innerException) : base(message, innerException) { }
        /// <summary>Deserializes the exception.</summary>
        /// <param name="info">The serialized data.</param>
        /// <param name="context">The source of the data.</param>
        protected RynLoadException(SerializationInfo info, StreamingContext context) : base(info, context) { }
    }

    /// <summary>A control call of the simulator failed; the Message is its reason.</summary>
    [Serializable]
    public class SimulatorException : RynException
    {
        /// <summary>A SimulatorException without a message.</summary>
        public SimulatorException() { }
        /// <summary>A SimulatorException with the message.</summary>
        /// <param name="message">The text of the exception.</param>
        public SimulatorException(string message) : base(message) { }
        /// <summary>A SimulatorException with the message and its cause.</summary>
        /// <param name="message">The text of the exception.</param>
        /// <param name="innerException">The exception that caused this one.</param>
        public SimulatorException(string message, Exception innerException) : base(message, innerException) { }
        /// <summary>Deserializes the exception.</summary>
        /// <param name="info">The serialized data.</param>
        /// <param name="context">The source of the data.</param>
        protected SimulatorException(SerializationInfo info, StreamingContext context) : base(info, context) { }
    }

    /// <summary>Ctrl-C (Console.CancelKeyPress) came during a call, which was let run to its end:
    /// thrown when it returned. Written, Messages and Handle tell how the call ended; InnerException
    /// is the library's failure, if the call failed.</summary>
    [Serializable]
    public class RynInterruptedException : OperationCanceledException
    {
        /// <summary>Every message of the call.</summary>
        public IList<string> Messages { get; internal set; }
        /// <summary>Whether the device was written (null: may have been).</summary>
        public bool? Written { get; internal set; }
        /// <summary>The device's handle after a firmware update, else null.</summary>
        public ulong? Handle { get; internal set; }
        /// <summary>A RynInterruptedException without a message.</summary>
        public RynInterruptedException() : this("Ctrl-C during a call of ryn_usr") { }
        /// <summary>A RynInterruptedException with the message.</summary>
        /// <param name="message">The text of the exception.</param>
        public RynInterruptedException(string message) : this(message, null) { }
        /// <summary>A RynInterruptedException with the message and the call's failure.</summary>
        /// <param name="message">The text of the exception.</param>
        /// <param name="innerException">The library's failure, or null.</param>
        public RynInterruptedException(string message, Exception innerException) : base(message, innerException)
        {
            Messages = new List<string>().AsReadOnly();
        }
        /// <summary>Deserializes the exception.</summary>
        /// <param name="info">The serialized data.</param>
        /// <param name="context">The source of the data.</param>
        protected RynInterruptedException(SerializationInfo info, StreamingContext context) : base(info, context)
        {
            Messages = new List<string>().AsReadOnly();
        }
    }

    /// <summary>How a call ended whose completion a host callback interrupted: set in the Data of
    /// the callback's exception, which the wrapper rethrows when the call returned
    /// (Ryn.Outcome(e) reads it).</summary>
    [Serializable]
    public sealed class CallOutcome
    {
        /// <summary>The call, e.g. "FirmwareUpdate".</summary>
        public string Operation { get; internal set; }
        /// <summary>Whether the library call succeeded.</summary>
        public bool Succeeded { get; internal set; }
        /// <summary>Whether the device was written (null: may have been).</summary>
        public bool? Written { get; internal set; }
        /// <summary>Every message of the call.</summary>
        public IList<string> Messages { get; internal set; }
        /// <summary>The library's failure when the call failed, else null.</summary>
        public RynException Failure { get; internal set; }
        /// <summary>The device's handle after a firmware update, else null.</summary>
        public ulong? Handle { get; internal set; }
    }

    /// <summary>A progress report: step of total (5 for calibration and device information, 8 for
    /// a firmware update).</summary>
    public struct RynProgress
    {
        /// <summary>The step reached.</summary>
        public uint Step { get; private set; }
        /// <summary>The number of steps.</summary>
        public uint Total { get; private set; }
        /// <summary>A report of step of total.</summary>
        /// <param name="step">The step reached.</param>
        /// <param name="total">The number of steps.</param>
        public RynProgress(uint step, uint total) : this() { Step = step; Total = total; }
        /// <summary>"step/total".</summary>
        /// <returns>The report as text.</returns>
        public override string ToString() { return Step + "/" + Total; }
    }

    /// <summary>One change a SET of a file would make (Ryn.Preview).</summary>
    public sealed class Change
    {
        /// <summary>The section, as a GET names it.</summary>
        public string Section { get; internal set; }
        /// <summary>The key (or a byte range no key names, e.g. "bytes 16-31").</summary>
        public string Key { get; internal set; }
        /// <summary>The device's value, or null when it has none.</summary>
        public string DeviceValue { get; internal set; }
        /// <summary>The file's value, or null when it has none.</summary>
        public string FileValue { get; internal set; }
        /// <summary>Whether the key identifies the unit or its record.</summary>
        public bool Identity { get; internal set; }
        /// <summary>"[section] key: device -> file".</summary>
        /// <returns>The change as text.</returns>
        public override string ToString()
        {
            return "[" + Section + "] " + Key + ": " + (DeviceValue ?? "(none)") + " -> " + (FileValue ?? "(none)");
        }
    }

    /// <summary>What identifies a firmware image or the firmware of a device.</summary>
    public sealed class FirmwareIdentity
    {
        /// <summary>"base", "5810", "5920", "6cam_4320", "6cam_5810" or "unknown".</summary>
        public string Family { get; internal set; }
        /// <summary>An image's content: Normal or Layout; null for a device.</summary>
        public UpdateMode? Kind { get; internal set; }
        /// <summary>The version text, or null.</summary>
        public string Version { get; internal set; }
        /// <summary>The code CRC, or null.</summary>
        public uint? Crc { get; internal set; }
        /// <summary>The bytes of code the image carries or the CRC covers.</summary>
        public uint CodeLength { get; internal set; }
        /// <summary>An image that carries no code to write.</summary>
        public bool Empty { get; internal set; }
        /// <summary>False for a device whose code cannot be read back.</summary>
        public bool Readback { get; internal set; }
        /// <summary>One line for a person to read.</summary>
        public string Detail { get; internal set; }
        /// <summary>The Detail line.</summary>
        /// <returns>Detail.</returns>
        public override string ToString() { return Detail; }
    }

    /// <summary>The form of a calibration file for CalibrationSet.</summary>
    public enum CalibrationForm
    {
        /// <summary>The INI file a GET writes.</summary>
        Ini = 0,
        /// <summary>A base controller's older plain-text form.</summary>
        Text = 0x04,
        /// <summary>A base controller's older compact INI form.</summary>
        CompactIni = 0x08,
    }

    /// <summary>What a firmware update writes.</summary>
    public enum UpdateMode
    {
        /// <summary>The normal code only.</summary>
        Normal = 0,
        /// <summary>The whole flash layout.</summary>
        Layout = 1,
        /// <summary>A base controller chooses Normal or Layout from its firmware.</summary>
        Auto = 2,
    }

    /// <summary>The record a SET or a preview works on.</summary>
    public enum RecordKind
    {
        /// <summary>The calibration.</summary>
        Calibration,
        /// <summary>The model configuration and parameters.</summary>
        DeviceInfo,
    }

    /// <summary>The outcome of a firmware update.</summary>
    public sealed class UpdateResult
    {
        /// <summary>The device's handle after the update's resets.</summary>
        public ulong Handle { get; internal set; }
        /// <summary>Normal or Layout: what the update ran (Auto resolved).</summary>
        public UpdateMode Mode { get; internal set; }
        /// <summary>The update's messages: the image header's report and warnings.</summary>
        public IList<string> Messages { get; internal set; }
    }

    // The text and the class of a failed call's exception, from its messages.
    static class Failure
    {
        static readonly string[] SystemReasons = {
            "No such file or directory", "Permission denied", "Operation not permitted", "No space left on device",
            "Read-only file system", "Is a directory", "Not a directory", "File exists", "Input/output error",
            "Too many open files", "File name too long", "Disk quota exceeded",
        };
        static readonly Regex Stale = new Regex(@"^(The device library refused the handle|Invalid handle$)");
        static readonly Regex Foreign = new Regex(@"^\[Error\] The (file|image) \[.*\] (holds|is) |another (family|controller)");
        static readonly Regex BadValue = new Regex(@"Bad value of ");
        static readonly Regex Unsupported = new Regex(@"^(Unsupport Mode|Not support )");
        static readonly Regex FileMessage = new Regex(@"^(The file name \[|\[Error\] )?(Fail(ed)? to (open|read|write|create|rename|replace) (the )?(input |output |patch |temporary )?file|The file name \[)");
        static readonly Regex Left = new Regex(@"is left (?:in )?(.+?)[;.]");
        public const string Recovery = "run FirmwareUpdate again with a usable image (and, for a 5810, flash driver list), on the handle the failed update returned";

        static bool IsReport(string m) { return m.StartsWith("[Warning]") || m.Trim('\n').Contains("\n"); }

        // The first error the library reported and the last message.
        public static string Summary(IList<string> messages)
        {
            if (messages == null || messages.Count == 0) return "failed without a message";
            string first = null;
            foreach (string m in messages) if (!IsReport(m)) { first = m; break; }
            string last = messages[messages.Count - 1];
            if (first == null) return last;
            return last == first || IsReport(last) ? first : first + " ... " + last;
        }

        public static string Text(string operation, string path, IList<string> messages)
        {
            string subject = operation == null ? "" : path == null ? operation + " failed: " : operation + "(\"" + path + "\") failed: ";
            return subject + Summary(messages);
        }

        public static string IdentityText(string operation, string path, IList<Change> changes)
        {
            List<string> keys = new List<string>();
            foreach (Change c in changes) keys.Add(c.Key + " (device " + c.DeviceValue + ", file " + c.FileValue + ")");
            return operation + "(\"" + path + "\") refused: the file would change what identifies the unit: " +
                   string.Join(", ", keys.ToArray()) + "; nothing was written (writeIdentity: true writes it)";
        }

        public static string LeftIn(IList<string> messages)
        {
            foreach (string m in messages ?? new string[0])
            {
                Match match = Left.Match(m);
                if (match.Success) return match.Groups[1].Value;
            }
            return null;
        }

        public static string UpdateText(string operation, string path, IList<string> messages)
        {
            string text = Text(operation, path, messages);
            string left = LeftIn(messages);
            return left == null ? text : text + "; the controller is left in " + left + ": " + Recovery;
        }

        static bool Any(IList<string> messages, Regex pattern)
        {
            foreach (string m in messages) if (pattern.IsMatch(m)) return true;
            return false;
        }

        // The tags of the update check's refusals.
        static readonly string[,] Refusals = { { "[Image Family Error]", "family" }, { "[Empty Image Error]", "empty" },
                                               { "[Downgrade Error]", "downgrade" } };

        // The update check's refusal: a RynUpdateRefusedException for a mismatch of family,
        // content or version, else (an image missing or not valid) the class its messages show.
        public static RynException Refusal(string operation, string path, IList<string> messages)
        {
            foreach (string m in messages)
                for (int i = 0; i < Refusals.GetLength(0); ++i)
                    if (m.StartsWith(Refusals[i, 0]))
                    {
                        RynUpdateRefusedException e = new RynUpdateRefusedException(operation, path, messages, false);
                        e.Reason = Refusals[i, 1];
                        return e;
                    }
            return For(operation, path, messages, false, false);
        }

        // The exception of a failed call, of the class its messages show.
        public static RynException For(string operation, string path, IList<string> messages, bool? written, bool update)
        {
            if (Any(messages, Stale)) return new RynStaleHandleException(operation, path, messages, written);
            bool systemReason = false;
            foreach (string m in messages) if (Array.IndexOf(SystemReasons, m) >= 0) systemReason = true;
            bool untouched = !update || written == false;
            if (untouched && systemReason) return new RynFileException(operation, path, messages, written);
            if (untouched && Any(messages, Foreign)) return new RynForeignFileException(operation, path, messages, written);
            if (untouched && Any(messages, BadValue)) return new RynBadValueException(operation, path, messages, written);
            if (Any(messages, Unsupported)) return new RynUnsupportedOptionException(operation, path, messages, written);
            if (untouched && Any(messages, FileMessage)) return new RynFileException(operation, path, messages, written);
            if (update) return new RynUpdateException(operation, path, messages, written);
            return new RynException(operation, path, messages, written);
        }
    }

    /// <summary>The operations of ryn_usr as static methods on a device handle (Device holds the
    /// handle and carries it past a firmware update).</summary>
    public static class Ryn
    {
        /// <summary>The handle with all bits set, which names no device.</summary>
        public const ulong InvalidHandle = ulong.MaxValue;
        /// <summary>The library's major version this wrapper is written for.</summary>
        public const int LibraryMajor = 0;

        internal const uint FlagGet = 0x01, FlagSet = 0x02, DevVersionStr = 0x04, DevModelCfg = 0x08;
        internal const uint Flag6CamDev1 = 0x10, Flag6CamDev2 = 0x20, FlagForeignFile = 0x40;
        internal const uint ChangeIdentity = 0x1, AllowDowngrade = 0x1, AllowEmpty = 0x2;
        internal const uint FwIdVersion = 0x1, FwIdCrc = 0x2, FwIdEmpty = 0x4, FwIdNoReadback = 0x8;
        internal const string OutcomeKey = "RynUsr.CallOutcome";
        const int MessageCapacity = 32768;
        // The step a SET or an update reports just before it writes to the device.
        const uint WriteStep = 4;
        static readonly string[] Platforms = { null, "base controller", "5810 controller", "5920 controller", null, null,
                                               "six-camera system" };
        static readonly string[] Families = { "unknown", "base", "5810", "5920", "6cam_4320", "6cam_5810" };

        /// <summary>The version of the library, e.g. "0.1.0": the loaded library's, or, when it
        /// cannot be loaded for want of a device library, the version mark of its file.</summary>
        public static string Version { get { return Native.Library.VersionText(); } }

        /// <summary>A progress reporter that runs the action on the calling thread, inside the call
        /// (System.Progress&lt;T&gt; posts to the host's synchronization context instead, where the
        /// reports may arrive after the call returned).</summary>
        /// <param name="action">Called with each report.</param>
        /// <returns>The reporter to pass as progress.</returns>
        public static IProgress<RynProgress> Progress(Action<RynProgress> action)
        {
            if (action == null) throw new ArgumentNullException("action");
            return new ActionProgress(action);
        }

        sealed class ActionProgress : IProgress<RynProgress>
        {
            readonly Action<RynProgress> action;
            public ActionProgress(Action<RynProgress> action) { this.action = action; }
            public void Report(RynProgress value) { action(value); }
        }

        /// <summary>How a call ended whose completion a callback's exception interrupted.</summary>
        /// <param name="e">An exception thrown by a callback and rethrown by the wrapper.</param>
        /// <returns>The call's outcome, or null for an exception that did not pass through a call.</returns>
        public static CallOutcome Outcome(Exception e)
        {
            return e != null && e.Data.Contains(OutcomeKey) ? e.Data[OutcomeKey] as CallOutcome : null;
        }

        /// <summary>The kind of device behind the handle.</summary>
        /// <param name="handle">The device's handle.</param>
        /// <returns>"base controller", "5810 controller", "5920 controller" or "six-camera system";
        /// null when the device library does not know the handle.</returns>
        public static string GetFamily(ulong handle)
        {
            int code = Platform(handle);
            return code < 0 ? null : Platforms[code];
        }

        /// <summary>Writes the device's calibration into the INI file (section "calibration"): a
        /// fresh file (a temporary file renamed over it once the GET succeeded), or merged into the
        /// existing one.</summary>
        /// <param name="handle">The device's handle.</param>
        /// <param name="path">The INI file to write.</param>
        /// <param name="device">1 or 2 for a 5810 device of a six-camera system, else 0.</param>
        /// <param name="merge">True: merge into the existing file as the library's INI writes do.</param>
        /// <param name="progress">Progress reports, or null.</param>
        /// <returns>The call's messages (warnings).</returns>
        /// <exception cref="RynException">The GET failed (a subclass names the cause).</exception>
        public static IList<string> CalibrationGet(ulong handle, string path, int device = 0, bool merge = false,
                                                   IProgress<RynProgress> progress = null)
        {
            uint flags = FlagGet | DeviceBits(device);
            CheckFit("CalibrationGet", handle, path, device, CalibrationForm.Ini, null, null);
            return Get("CalibrationGet", true, handle, path, flags, progress, merge);
        }

        /// <summary>Writes the calibration of the file to the device; the file is read whole before
        /// the device is written.</summary>
        /// <param name="handle">The device's handle.</param>
        /// <param name="path">The calibration file.</param>
        /// <param name="form">Ini, or a base controller's older CompactIni or Text form.</param>
        /// <param name="device">1 or 2 for a 5810 device of a six-camera system, else 0.</param>
        /// <param name="foreignFile">True: take a file that looks like another device's once its identity
        /// keys were stripped.</param>
        /// <param name="progress">Progress reports, or null.</param>
        /// <returns>The call's messages (warnings).</returns>
        /// <exception cref="RynException">The SET failed (a subclass names the cause).</exception>
        public static IList<string> CalibrationSet(ulong handle, string path, CalibrationForm form = CalibrationForm.Ini,
                                                   int device = 0, bool foreignFile = false,
                                                   IProgress<RynProgress> progress = null)
        {
            if (!Enum.IsDefined(typeof(CalibrationForm), form)) throw new ArgumentOutOfRangeException("form");
            uint flags = SetFlags((uint)form, device, foreignFile);
            CheckFit("CalibrationSet", handle, path, device, form, null, null);
            return Request("CalibrationSet", true, handle, path, flags, progress, path);
        }

        /// <summary>Writes the device's model configuration and parameters into the INI file: a fresh
        /// file, or merged into the existing one.</summary>
        /// <param name="handle">The device's handle.</param>
        /// <param name="path">The INI file to write.</param>
        /// <param name="device">1 or 2 for a 5810 device of a six-camera system, else 0.</param>
        /// <param name="merge">True: merge into the existing file.</param>
        /// <param name="progress">Progress reports, or null.</param>
        /// <returns>The call's messages (warnings).</returns>
        /// <exception cref="RynException">The GET failed.</exception>
        public static IList<string> DeviceInfoGet(ulong handle, string path, int device = 0, bool merge = false,
                                                  IProgress<RynProgress> progress = null)
        {
            uint flags = FlagGet | DevModelCfg | DeviceBits(device);
            CheckFit("DeviceInfoGet", handle, path, device, CalibrationForm.Ini, null, null);
            return Get("DeviceInfoGet", false, handle, path, flags, progress, merge);
        }

        /// <summary>Writes the model configuration and parameters of the file to the device. A file
        /// that would change what identifies the unit (another unit's file) is refused with
        /// RynIdentityChangeException unless writeIdentity is true; the check is the library's
        /// preview of the SET.</summary>
        /// <param name="handle">The device's handle.</param>
        /// <param name="path">The INI file.</param>
        /// <param name="device">1 or 2 for a 5810 device of a six-camera system, else 0.</param>
        /// <param name="writeIdentity">True: write identity keys (serial number, ...) as well.</param>
        /// <param name="foreignFile">True: take a file that looks like another device's once its identity
        /// keys were stripped.</param>
        /// <param name="progress">Progress reports, or null.</param>
        /// <returns>The call's messages (warnings).</returns>
        /// <exception cref="RynIdentityChangeException">The file is another unit's.</exception>
        /// <exception cref="RynException">The SET failed.</exception>
        public static IList<string> DeviceInfoSet(ulong handle, string path, int device = 0, bool writeIdentity = false,
                                                  bool foreignFile = false, IProgress<RynProgress> progress = null)
        {
            uint flags = SetFlags(DevModelCfg, device, foreignFile);
            CheckFit("DeviceInfoSet", handle, path, device, CalibrationForm.Ini, null, null);
            if (!writeIdentity)
            {
                List<Change> identity = new List<Change>();
                foreach (Change c in PreviewCall("DeviceInfoSet", false, handle, path, flags))
                    if (c.Identity) identity.Add(c);
                if (identity.Count > 0) throw new RynIdentityChangeException("DeviceInfoSet", path, identity);
            }
            return Request("DeviceInfoSet", false, handle, path, flags, progress, path);
        }

        /// <summary>Writes a base controller's version strings into the INI file (a fresh file unless
        /// merge); other families: GetFirmwareIdentity.</summary>
        /// <param name="handle">The device's handle.</param>
        /// <param name="path">The INI file to write.</param>
        /// <param name="device">0 (a base controller has no devices).</param>
        /// <param name="merge">True: merge into the existing file.</param>
        /// <param name="progress">Progress reports, or null.</param>
        /// <returns>The call's messages (warnings).</returns>
        /// <exception cref="RynException">The GET failed.</exception>
        public static IList<string> VersionStringsGet(ulong handle, string path, int device = 0, bool merge = false,
                                                      IProgress<RynProgress> progress = null)
        {
            uint flags = FlagGet | DevVersionStr | DeviceBits(device);
            CheckFit("VersionStringsGet", handle, path, device, CalibrationForm.Ini, null, null);
            int code = Platform(handle);
            if (code > 1)
                throw Refused("VersionStringsGet", "the version strings are a base controller's record; a " + Platforms[code] +
                              " has none (GetFirmwareIdentity reads its firmware's identity)");
            return Get("VersionStringsGet", false, handle, path, flags, progress, merge);
        }

        /// <summary>What a SET of the file would change on the device, without writing it.</summary>
        /// <param name="handle">The device's handle.</param>
        /// <param name="path">The file a SET would read.</param>
        /// <param name="record">Calibration or DeviceInfo.</param>
        /// <param name="form">The calibration file's form (Ini for DeviceInfo).</param>
        /// <param name="device">1 or 2 for a 5810 device of a six-camera system, else 0.</param>
        /// <param name="foreignFile">As for the SET.</param>
        /// <returns>The changes; empty when the device holds the file's values already.</returns>
        /// <exception cref="RynException">The SET would be refused (the same cause as the SET's).</exception>
        public static IList<Change> Preview(ulong handle, string path, RecordKind record = RecordKind.Calibration,
                                            CalibrationForm form = CalibrationForm.Ini, int device = 0,
                                            bool foreignFile = false)
        {
            if (!Enum.IsDefined(typeof(CalibrationForm), form)) throw new ArgumentOutOfRangeException("form");
            if (record != RecordKind.Calibration && form != CalibrationForm.Ini)
                throw new ArgumentException("form is a calibration file's; DeviceInfo takes Ini only", "form");
            bool calibration = record == RecordKind.Calibration;
            uint flags = SetFlags(calibration ? (uint)form : DevModelCfg, device, foreignFile);
            CheckFit("Preview", handle, path, device, form, null, null);
            return PreviewCall("Preview", calibration, handle, path, flags);
        }

        /// <summary>
        /// Updates the firmware from the image file. Before the device is touched, the library's
        /// update check refuses an image of another family, an older one (unless allowDowngrade) and
        /// one without code (unless allowEmpty). reset resets or re-opens the device and returns its
        /// new handle (InvalidHandle on failure); every update needs it. A base controller needs
        /// setUpdateHeader(codeOffset, codeLength) as well, which switches a device running its flash
        /// builder into update mode and returns the new handle.
        /// </summary>
        /// <param name="handle">The device's handle.</param>
        /// <param name="image">The firmware image file.</param>
        /// <param name="reset">Resets the device and returns its new handle.</param>
        /// <param name="mode">Normal, Layout, or (base controller) Auto.</param>
        /// <param name="flashBuilder">The flash builder file of a base controller's Layout update, else null.</param>
        /// <param name="setUpdateHeader">A base controller's switch into update mode, else null.</param>
        /// <param name="device">1 or 2 for a 5810 device of a six-camera system, else 0.</param>
        /// <param name="allowDowngrade">True: an image older than the device's firmware is written.</param>
        /// <param name="allowEmpty">True: an image without code is taken.</param>
        /// <param name="progress">Progress reports, or null.</param>
        /// <returns>The device's new handle, the mode the update ran and its messages.</returns>
        /// <exception cref="RynUpdateRefusedException">The image does not fit the device.</exception>
        /// <exception cref="RynUpdateException">The update failed (Handle: the device's handle after it).</exception>
        /// <exception cref="RynInterruptedException">Ctrl-C came during the update, which finished first.</exception>
        public static UpdateResult FirmwareUpdate(ulong handle, string image, Func<ulong> reset,
                                                  UpdateMode mode = UpdateMode.Normal, string flashBuilder = null,
                                                  Func<uint, uint, ulong> setUpdateHeader = null, int device = 0,
                                                  bool allowDowngrade = false, bool allowEmpty = false,
                                                  IProgress<RynProgress> progress = null)
        {
            if (reset == null) throw new ArgumentNullException("reset");
            if (!Enum.IsDefined(typeof(UpdateMode), mode)) throw new ArgumentOutOfRangeException("mode");
            uint updateMode = (uint)mode | DeviceBits(device);
            CheckFit("FirmwareUpdate", handle, image, device, CalibrationForm.Ini, mode, flashBuilder);
            if (setUpdateHeader == null && Platform(handle) == 1)
                throw new ArgumentNullException("setUpdateHeader", "a base controller's update needs setUpdateHeader, which switches it into its update mode");
            Native.Library lib = Native.Library.Get();
            using (Call call = new Call(lib, "FirmwareUpdate", image, progress, true, true))
            using (WideString imageName = new WideString(image, "image"))
            using (WideString builderName = flashBuilder != null ? new WideString(flashBuilder, "flashBuilder") : null)
            {
                Native.FwUpdateArg arg = new Native.FwUpdateArg();
                lib.FwUpdateInitArg(ref arg, handle, imageName.Pointer,
                                    builderName != null ? builderName.Pointer : IntPtr.Zero, updateMode);
                call.Attach(ref arg);
                UpdateCheck(lib, call, ref arg, allowDowngrade, allowEmpty);
                Native.DevResetFn resetFn = delegate(IntPtr userData) { return call.Guarded(reset); };
                Native.SetUpdateHdrFn headerFn = null;
                if (setUpdateHeader != null)
                    headerFn = delegate(IntPtr userData, uint one, uint offset, uint length, uint zero) {
                        return call.Guarded(delegate { return setUpdateHeader(offset, length); });
                    };
                arg.DevResetFn = Marshal.GetFunctionPointerForDelegate(resetFn);
                arg.SetUpdateHdrFn = headerFn != null ? Marshal.GetFunctionPointerForDelegate(headerFn) : IntPtr.Zero;
                int result = call.Run(delegate { return lib.FwUpdate(ref arg); });
                GC.KeepAlive(resetFn);
                GC.KeepAlive(headerFn);
                UpdateResult done = new UpdateResult();
                done.Messages = call.Finish(result, arg.Handle);
                done.Handle = arg.Handle;
                done.Mode = (arg.UpdateMode & 0x3) == (uint)UpdateMode.Layout ? UpdateMode.Layout : UpdateMode.Normal;
                return done;
            }
        }

        // The library's check that the image fits the device, before the update.
        static void UpdateCheck(Native.Library lib, Call call, ref Native.FwUpdateArg arg, bool allowDowngrade, bool allowEmpty)
        {
            if (lib.FwUpdateCheck == null)
            {
                if (allowDowngrade && allowEmpty) return;
                throw Refused("FirmwareUpdate", "this library (" + lib.Path + ") has no ryn_fw_update_check to check the image against the device; pass allowDowngrade and allowEmpty to update without it");
            }
            uint allow = (allowDowngrade ? AllowDowngrade : 0) | (allowEmpty ? AllowEmpty : 0);
            Native.FwUpdateArg block = arg;  // the check writes nothing of it
            if (call.Run(delegate { return lib.FwUpdateCheck(ref block, allow); }) != 1)
            {
                RynException refused = Failure.Refusal("FirmwareUpdate", call.Path, call.Messages);
                refused.Handle = arg.Handle;
                throw refused;
            }
            call.StopIfInterrupted();  // Ctrl-C during the check: the update is not started
        }

        /// <summary>What identifies the firmware of the device (read only).</summary>
        /// <param name="handle">The device's handle.</param>
        /// <param name="device">1 or 2 for a 5810 device of a six-camera system, else 0.</param>
        /// <returns>The firmware's family, version and, where the family reads its code back, CRC.</returns>
        /// <exception cref="RynException">The read failed.</exception>
        public static FirmwareIdentity GetFirmwareIdentity(ulong handle, int device = 0)
        {
            uint bits = DeviceBits(device);
            CheckFit("GetFirmwareIdentity", handle, null, device, CalibrationForm.Ini, null, null);
            Native.Library lib = Native.Library.Get();
            if (lib.FwDeviceIdentity == null) throw Refused("GetFirmwareIdentity", "this library (" + lib.Path + ") has no ryn_fw_device_identity");
            return Identity("GetFirmwareIdentity", null, false, (ref Native.FwIdentity id, IntPtr msg) => lib.FwDeviceIdentity(handle, bits, ref id, msg, IntPtr.Zero));
        }

        /// <summary>What a firmware image file carries (no device needed).</summary>
        /// <param name="image">The image file.</param>
        /// <returns>The image's family, kind, version and code CRC.</returns>
        /// <exception cref="RynException">The library finds the image not valid.</exception>
        public static FirmwareIdentity GetImageIdentity(string image)
        {
            Native.Library lib = Native.Library.Get();
            if (lib.FwImageIdentity == null) throw Refused("GetImageIdentity", "this library (" + lib.Path + ") has no ryn_fw_image_identity");
            using (WideString name = new WideString(image, "image"))
                return Identity("GetImageIdentity", image, true, (ref Native.FwIdentity id, IntPtr msg) => lib.FwImageIdentity(name.Pointer, ref id, msg, IntPtr.Zero));
        }

        delegate int IdentityRead(ref Native.FwIdentity id, IntPtr msgFn);

        static FirmwareIdentity Identity(string operation, string path, bool image, IdentityRead read)
        {
            using (Call call = new Call(Native.Library.Get(), operation, path, null, false, false))
            {
                Native.FwIdentity id = new Native.FwIdentity();
                id.Size = (uint)Marshal.SizeOf(typeof(Native.FwIdentity));
                id.Version = new char[64];
                id.Detail = new char[128];
                int result = call.Run(delegate { return read(ref id, call.MsgFnPointer); });
                call.Finish(result, null);
                FirmwareIdentity f = new FirmwareIdentity();
                f.Family = id.Family < Families.Length ? Families[id.Family] : "unknown";
                if (image) f.Kind = id.Kind == 1 ? UpdateMode.Layout : UpdateMode.Normal;
                f.Version = (id.Flags & FwIdVersion) != 0 ? Text(id.Version) : null;
                if ((id.Flags & FwIdCrc) != 0) f.Crc = id.Crc;
                f.CodeLength = id.CodeLength;
                f.Empty = (id.Flags & FwIdEmpty) != 0;
                f.Readback = (id.Flags & FwIdNoReadback) == 0;
                f.Detail = Text(id.Detail);
                return f;
            }
        }

        static string Text(char[] units)
        {
            int end = Array.IndexOf(units, '\0');
            return new string(units, 0, end < 0 ? units.Length : end);
        }

        static uint SetFlags(uint kind, int device, bool foreignFile)
        {
            return FlagSet | kind | DeviceBits(device) | (foreignFile ? FlagForeignFile : 0);
        }

        static uint DeviceBits(int device)
        {
            switch (device)
            {
            case 0: return 0;
            case 1: return Flag6CamDev1;
            case 2: return Flag6CamDev2;
            default: throw new ArgumentOutOfRangeException("device", "device is 1 or 2 (a 5810 device of a six-camera system), or 0");
            }
        }

        // The device's platform code (1, 2, 3, 6), or -1 when the device library does not know
        // the handle (the library then says so itself).
        static int Platform(ulong handle)
        {
            Native.Library lib = Native.Library.Get();
            if (lib.CheckPlatform == null) return -1;
            int code = (int)(lib.CheckPlatform(handle) & 0xFF);
            return code < Platforms.Length && Platforms[code] != null ? code : -1;
        }

        static RynUnsupportedOptionException Refused(string operation, string text)
        {
            return new RynUnsupportedOptionException(operation + ": " + text);
        }

        // Refuses, before the call, an option the device does not take.
        static void CheckFit(string operation, ulong handle, string path, int device, CalibrationForm form, UpdateMode? mode,
                             string flashBuilder)
        {
            if (path != null) new WideString(path, "path").Dispose();
            int code = Platform(handle);
            if (code < 0) return;
            string name = Platforms[code];
            if (device != 0 && code != 6)
                throw Refused(operation, "device: " + device + " addresses a 5810 device of a six-camera system, but the device is a " + name);
            if (form != CalibrationForm.Ini && (code != 1 || device != 0))
                throw Refused(operation, "form: CalibrationForm." + form + " is an older calibration file form of a base controller; a " +
                              (device != 0 ? "5810 device" : name) + " reads CalibrationForm.Ini only");
            if (mode == UpdateMode.Auto && code != 1)
                throw Refused(operation, "mode: UpdateMode.Auto lets a base controller choose between Normal and Layout; a " + name +
                              " takes UpdateMode.Normal or UpdateMode.Layout");
            if (flashBuilder != null && (code != 1 || mode != UpdateMode.Layout))
                throw Refused(operation, "flashBuilder is read by a base controller's UpdateMode.Layout update only, not by a " + mode +
                              " update of a " + name);
        }

        // A GET: into a fresh file (a temporary file beside the target, renamed over it once the
        // GET succeeded), or with merge into the existing file.
        static IList<string> Get(string operation, bool calibration, ulong handle, string path, uint flags,
                                 IProgress<RynProgress> progress, bool merge)
        {
            if (merge) return Request(operation, calibration, handle, path, flags, progress, path);
            string target = System.IO.Path.GetFullPath(path);
            string folder = System.IO.Path.GetDirectoryName(target);
            // An ASCII name: .NET's file API cannot create a name that holds a lone surrogate.
            string temporary = System.IO.Path.Combine(folder, ".ryn_usr." + Guid.NewGuid().ToString("N").Substring(0, 12) + ".tmp");
            try
            {
                new FileStream(temporary, FileMode.CreateNew, FileAccess.Write).Dispose();
            }
            catch (Exception e) when (e is IOException || e is UnauthorizedAccessException)
            {
                throw new RynFileException(operation + "(\"" + path + "\") failed: the file cannot be created in " + folder + ": " + e.Message, e);
            }
            bool done = false;
            try
            {
                IList<string> messages;
                try
                {
                    messages = Request(operation, calibration, handle, temporary, flags, progress, path);
                }
                catch (RynException e)
                {
                    throw Renamed(e, temporary, target);
                }
                Native.ReplaceFile(temporary, target);
                done = true;
                List<string> renamed = new List<string>();
                foreach (string m in messages) renamed.Add(m.Replace(temporary, target));
                return renamed.AsReadOnly();
            }
            finally
            {
                if (!done) try { File.Delete(temporary); } catch (IOException) { }
            }
        }

        // The failure of a GET into the temporary file, naming the target instead.
        static RynException Renamed(RynException e, string temporary, string target)
        {
            List<string> messages = new List<string>();
            foreach (string m in e.Messages) messages.Add(m.Replace(temporary, target));
            RynException renamed = Failure.For(e.Operation, e.Path, messages, e.Written, false);
            return renamed;
        }

        static IList<string> Request(string operation, bool calibration, ulong handle, string path, uint flags,
                                     IProgress<RynProgress> progress, string shown)
        {
            Native.Library lib = Native.Library.Get();
            using (Call call = new Call(lib, operation, shown, progress, (flags & FlagSet) != 0, false))
            using (WideString name = new WideString(path, "path"))
            {
                Native.CaliInfoArg arg = new Native.CaliInfoArg();
                if (calibration) lib.CaliInfoInitArg(ref arg, handle, name.Pointer, flags);
                else lib.DevInfoInitArg(ref arg, handle, name.Pointer, flags);
                call.Attach(ref arg);
                Native.Library.CaliFn function = calibration ? lib.CaliInfo : lib.DevInfo;
                int result = call.Run(delegate { return function(ref arg); });
                return call.Finish(result, null);
            }
        }

        static IList<Change> PreviewCall(string operation, bool calibration, ulong handle, string path, uint flags)
        {
            Native.Library lib = Native.Library.Get();
            Native.Library.PreviewFn preview = calibration ? lib.CaliInfoPreview : lib.DevInfoPreview;
            if (preview == null)
                throw Refused(operation, "this library (" + lib.Path + ") has no " + (calibration ? "ryn_cali_info_preview" : "ryn_dev_info_preview") +
                              " to check the file against the device before the SET");
            List<Change> changes = new List<Change>();
            Native.ChangeFn onChange = delegate(IntPtr userData, IntPtr section, IntPtr key, IntPtr deviceValue, IntPtr fileValue, uint changeFlags) {
                Change c = new Change();
                c.Section = Marshal.PtrToStringUni(section) ?? "";
                c.Key = Marshal.PtrToStringUni(key) ?? "";
                c.DeviceValue = deviceValue == IntPtr.Zero ? null : Marshal.PtrToStringUni(deviceValue);
                c.FileValue = fileValue == IntPtr.Zero ? null : Marshal.PtrToStringUni(fileValue);
                c.Identity = (changeFlags & ChangeIdentity) != 0;
                changes.Add(c);
            };
            using (Call call = new Call(lib, operation, path, null, false, false))
            using (WideString name = new WideString(path, "path"))
            {
                Native.CaliInfoArg arg = new Native.CaliInfoArg();
                if (calibration) lib.CaliInfoInitArg(ref arg, handle, name.Pointer, flags);
                else lib.DevInfoInitArg(ref arg, handle, name.Pointer, flags);
                call.Attach(ref arg);
                int result = call.Run(delegate { return preview(ref arg, onChange); });
                GC.KeepAlive(onChange);
                call.Finish(result, null);
            }
            return changes.AsReadOnly();
        }

        // A path as the library takes it: NUL-terminated UTF-16, pinned for the
        // call. A .NET string is UTF-16 already; a POSIX name's byte 0x80..0xFF
        // that is not UTF-8 goes as the lone surrogate U+DC80..U+DCFF.
        sealed class WideString : IDisposable
        {
            GCHandle pin;
            public IntPtr Pointer { get { return pin.AddrOfPinnedObject(); } }

            public WideString(string text, string parameter)
            {
                if (text == null) throw new ArgumentNullException(parameter);
                if (text.IndexOf('\0') >= 0) throw new ArgumentException("a path holds a NUL character", parameter);
                pin = GCHandle.Alloc((text + "\0").ToCharArray(), GCHandleType.Pinned);
            }

            public void Dispose() { if (pin.IsAllocated) pin.Free(); }
        }

        // One call of the library: its callbacks, what they collected and how it ended. The
        // delegates are fields of this object, which lives until the call has returned.
        sealed class Call : IDisposable
        {
            const string UpdateNote = "ryn_usr: Ctrl-C: the firmware update finishes first (stopping it now would leave the controller without working firmware); it is thrown when the update ends.";
            readonly Native.Library lib;
            readonly string operation;
            readonly bool writes, update;
            readonly List<string> messages = new List<string>();
            readonly Native.MsgFn msgFn;
            readonly Native.ProgressFn progressFn;
            readonly IProgress<RynProgress> progress;
            IntPtr buffer;
            Exception hostError;  // the first exception a host callback threw
            volatile bool interrupted;
            uint step;

            public string Path { get; private set; }
            public IList<string> Messages { get { return messages.AsReadOnly(); } }
            public IntPtr MsgFnPointer { get { return Marshal.GetFunctionPointerForDelegate(msgFn); } }

            public Call(Native.Library lib, string operation, string path, IProgress<RynProgress> progress, bool writes, bool update)
            {
                this.lib = lib;
                this.operation = operation;
                Path = path;
                this.progress = progress;
                this.writes = writes;
                this.update = update;
                buffer = Marshal.AllocHGlobal(MessageCapacity * 2);
                msgFn = OnMessage;
                progressFn = OnProgress;
            }

            public void Attach(ref Native.CaliInfoArg arg)
            {
                arg.MsgFn = Marshal.GetFunctionPointerForDelegate(msgFn);
                arg.ProgressFn = Marshal.GetFunctionPointerForDelegate(progressFn);
            }

            public void Attach(ref Native.FwUpdateArg arg)
            {
                arg.MsgFn = Marshal.GetFunctionPointerForDelegate(msgFn);
                arg.ProgressFn = Marshal.GetFunctionPointerForDelegate(progressFn);
            }

            void OnMessage(IntPtr userData, IntPtr format, IntPtr args)
            {
                try
                {
                    int length = lib.FormatMsg(buffer, (UIntPtr)MessageCapacity, format, args);
                    string text = length < 0
                        ? "(a message whose format the library could not format: " + Marshal.PtrToStringUni(format) + ")"
                        : Marshal.PtrToStringUni(buffer, Math.Min(length, MessageCapacity - 1));
                    messages.Add(text.EndsWith("\n") ? text.Substring(0, text.Length - 1) : text);
                }
                catch (Exception e)
                {
                    messages.Add("(a message the wrapper could not take: " + e.Message + ")");
                }
            }

            void OnProgress(IntPtr userData, uint step, uint total)
            {
                this.step = step;
                if (progress == null || hostError != null) return;
                try
                {
                    progress.Report(new RynProgress(step, total));
                }
                catch (Exception e)
                {
                    hostError = e;
                }
            }

            // Runs a reset-like host callback: it runs at every request, also after another
            // callback threw, so an update gets the device's real handle and runs to its end.
            // An exception must not cross the library's frames: it is kept and rethrown when the
            // call returns, and the library gets the invalid handle.
            public ulong Guarded(Func<ulong> callback)
            {
                try
                {
                    return callback();
                }
                catch (Exception e)
                {
                    if (hostError == null) hostError = e;
                    return InvalidHandle;
                }
            }

            void OnCancelKeyPress(object sender, ConsoleCancelEventArgs e)
            {
                e.Cancel = true;
                if (!interrupted && update) Console.Error.WriteLine(UpdateNote);
                interrupted = true;
            }

            // Ctrl-C during the call is held: the call is not cut off, and it is thrown once the
            // call returned.
            public int Run(Func<int> function)
            {
                ConsoleCancelEventHandler handler = OnCancelKeyPress;
                bool held = true;
                try { Console.CancelKeyPress += handler; }
                catch (Exception) { held = false; }  // a process without a console
                try
                {
                    return function();
                }
                finally
                {
                    if (held) Console.CancelKeyPress -= handler;
                }
            }

            // A Ctrl-C held before the device was touched ends the call there.
            public void StopIfInterrupted()
            {
                if (!interrupted) return;
                RynInterruptedException e = new RynInterruptedException("Ctrl-C during " + operation + ", before the device was written");
                e.Messages = new List<string>(messages).AsReadOnly();
                e.Written = false;
                throw e;
            }

            bool? Written(int result)
            {
                if (!writes) return false;
                if (result == 1) return true;
                return step >= WriteStep ? (bool?)null : false;
            }

            public IList<string> Finish(int result, ulong? handle)
            {
                GC.KeepAlive(msgFn);
                GC.KeepAlive(progressFn);
                bool? written = Written(result);
                RynException failure = result == 1 ? null : Failure.For(operation, Path, messages, written, update);
                if (failure != null && update) failure.Handle = handle;
                if (hostError != null)
                {
                    CallOutcome outcome = new CallOutcome();
                    outcome.Operation = operation;
                    outcome.Succeeded = result == 1;
                    outcome.Written = written;
                    outcome.Messages = new List<string>(messages).AsReadOnly();
                    outcome.Failure = failure;
                    outcome.Handle = update ? handle : null;
                    hostError.Data[OutcomeKey] = outcome;
                    ExceptionDispatchInfo.Capture(hostError).Throw();
                }
                if (interrupted)
                {
                    string state = written == true ? "the device was written" : written == false ? "the device was not written" : "the device may have been written";
                    RynInterruptedException e = new RynInterruptedException(
                        "Ctrl-C during " + operation + ", which then ran to its end (" + state + ")", failure);
                    e.Messages = new List<string>(messages).AsReadOnly();
                    e.Written = written;
                    e.Handle = update ? handle : null;
                    throw e;
                }
                if (failure != null) throw failure;
                return messages.AsReadOnly();
            }

            public void Dispose()
            {
                if (buffer != IntPtr.Zero) Marshal.FreeHGlobal(buffer);
                buffer = IntPtr.Zero;
            }
        }
    }

    /// <summary>A device and how to reset it: the operations as methods on the handle it holds,
    /// which a firmware update carries forward (also when the update fails after a reset, or a
    /// callback or Ctrl-C interrupts it).</summary>
    public sealed class Device
    {
        /// <summary>The device's current handle.</summary>
        public ulong Handle { get; private set; }
        /// <summary>1 or 2 for a 5810 device of a six-camera system, else 0.</summary>
        public int Number { get; private set; }
        /// <summary>Resets the device and returns its new handle (needed by FirmwareUpdate).</summary>
        public Func<ulong> Reset { get; set; }
        /// <summary>A base controller's switch into update mode, or null.</summary>
        public Func<uint, uint, ulong> SetUpdateHeader { get; set; }
        /// <summary>The kind of device ("base controller", ...), null when the handle is stale.</summary>
        public string Family { get { return Ryn.GetFamily(Handle); } }

        /// <summary>A device on its handle.</summary>
        /// <param name="handle">The device library's handle.</param>
        /// <param name="reset">Resets the device and returns its new handle, or null.</param>
        /// <param name="setUpdateHeader">A base controller's switch into update mode, or null.</param>
        /// <param name="number">1 or 2 for a 5810 device of a six-camera system, else 0.</param>
        public Device(ulong handle, Func<ulong> reset = null, Func<uint, uint, ulong> setUpdateHeader = null, int number = 0)
        {
            if (number < 0 || number > 2) throw new ArgumentOutOfRangeException("number");
            Handle = handle;
            Reset = reset;
            SetUpdateHeader = setUpdateHeader;
            Number = number;
        }

        /// <summary>Ryn.CalibrationGet on this device.</summary>
        /// <param name="path">The INI file to write.</param>
        /// <param name="merge">True: merge into the existing file.</param>
        /// <param name="progress">Progress reports, or null.</param>
        /// <returns>The call's messages.</returns>
        public IList<string> CalibrationGet(string path, bool merge = false, IProgress<RynProgress> progress = null)
        {
            return Ryn.CalibrationGet(Handle, path, Number, merge, progress);
        }

        /// <summary>Ryn.CalibrationSet on this device.</summary>
        /// <param name="path">The calibration file.</param>
        /// <param name="form">The file's form.</param>
        /// <param name="foreignFile">True: take a foreign file whose identity keys were stripped.</param>
        /// <param name="progress">Progress reports, or null.</param>
        /// <returns>The call's messages.</returns>
        public IList<string> CalibrationSet(string path, CalibrationForm form = CalibrationForm.Ini, bool foreignFile = false,
                                            IProgress<RynProgress> progress = null)
        {
            return Ryn.CalibrationSet(Handle, path, form, Number, foreignFile, progress);
        }

        /// <summary>Ryn.DeviceInfoGet on this device.</summary>
        /// <param name="path">The INI file to write.</param>
        /// <param name="merge">True: merge into the existing file.</param>
        /// <param name="progress">Progress reports, or null.</param>
        /// <returns>The call's messages.</returns>
        public IList<string> DeviceInfoGet(string path, bool merge = false, IProgress<RynProgress> progress = null)
        {
            return Ryn.DeviceInfoGet(Handle, path, Number, merge, progress);
        }

        /// <summary>Ryn.DeviceInfoSet on this device.</summary>
        /// <param name="path">The INI file.</param>
        /// <param name="writeIdentity">True: write identity keys as well.</param>
        /// <param name="foreignFile">True: take a foreign file whose identity keys were stripped.</param>
        /// <param name="progress">Progress reports, or null.</param>
        /// <returns>The call's messages.</returns>
        public IList<string> DeviceInfoSet(string path, bool writeIdentity = false, bool foreignFile = false,
                                           IProgress<RynProgress> progress = null)
        {
            return Ryn.DeviceInfoSet(Handle, path, Number, writeIdentity, foreignFile, progress);
        }

        /// <summary>Ryn.VersionStringsGet on this device.</summary>
        /// <param name="path">The INI file to write.</param>
        /// <param name="merge">True: merge into the existing file.</param>
        /// <param name="progress">Progress reports, or null.</param>
        /// <returns>The call's messages.</returns>
        public IList<string> VersionStringsGet(string path, bool merge = false, IProgress<RynProgress> progress = null)
        {
            return Ryn.VersionStringsGet(Handle, path, Number, merge, progress);
        }

        /// <summary>Ryn.Preview on this device.</summary>
        /// <param name="path">The file a SET would read.</param>
        /// <param name="record">Calibration or DeviceInfo.</param>
        /// <param name="form">The calibration file's form.</param>
        /// <param name="foreignFile">As for the SET.</param>
        /// <returns>The changes a SET would make.</returns>
        public IList<Change> Preview(string path, RecordKind record = RecordKind.Calibration,
                                     CalibrationForm form = CalibrationForm.Ini, bool foreignFile = false)
        {
            return Ryn.Preview(Handle, path, record, form, Number, foreignFile);
        }

        /// <summary>Ryn.GetFirmwareIdentity of this device.</summary>
        /// <returns>The firmware's identity.</returns>
        public FirmwareIdentity GetFirmwareIdentity() { return Ryn.GetFirmwareIdentity(Handle, Number); }

        /// <summary>Ryn.FirmwareUpdate with this device's Reset and SetUpdateHeader; the device's handle
        /// afterwards becomes Handle, whether the update succeeded or threw.</summary>
        /// <param name="image">The firmware image file.</param>
        /// <param name="mode">Normal, Layout, or (base controller) Auto.</param>
        /// <param name="flashBuilder">A base controller's flash builder file for Layout, else null.</param>
        /// <param name="allowDowngrade">True: an older image is written.</param>
        /// <param name="allowEmpty">True: an image without code is taken.</param>
        /// <param name="progress">Progress reports, or null.</param>
        /// <returns>The update's result.</returns>
        public UpdateResult FirmwareUpdate(string image, UpdateMode mode = UpdateMode.Normal, string flashBuilder = null,
                                           bool allowDowngrade = false, bool allowEmpty = false,
                                           IProgress<RynProgress> progress = null)
        {
            if (Reset == null) throw new InvalidOperationException("this Device has no Reset, which every firmware update needs");
            try
            {
                UpdateResult result = Ryn.FirmwareUpdate(Handle, image, Reset, mode, flashBuilder, SetUpdateHeader, Number,
                                                         allowDowngrade, allowEmpty, progress);
                Handle = result.Handle;
                return result;
            }
            catch (Exception e)
            {
                ulong? after = HandleAfter(e);
                if (after.HasValue && after.Value != Ryn.InvalidHandle) Handle = after.Value;
                throw;
            }
        }

        static ulong? HandleAfter(Exception e)
        {
            RynException ryn = e as RynException;
            if (ryn != null) return ryn.Handle;
            RynInterruptedException interrupted = e as RynInterruptedException;
            if (interrupted != null) return interrupted.Handle;
            CallOutcome outcome = Ryn.Outcome(e);
            return outcome != null ? outcome.Handle : null;
        }
    }
    /// <summary>
    /// The simulated device library's control API (ryn_sim.h), for tests. The first use loads
    /// the simulator (RYN_USR_SIMULATOR, else beside the library or in its tree's simulator
    /// folder) before the library, so that the library binds to it.
    /// </summary>
    public static class Simulator
    {
        /// <summary>Creates the device of a family, replacing any device there was.</summary>
        /// <param name="family">"base", "5810", "5920" or "6cam".</param>
        /// <param name="optionsJson">The simulator's options as a JSON object, or null.</param>
        /// <returns>The open device's handle.</returns>
        /// <exception cref="SimulatorException">The simulator refused.</exception>
        public static ulong Create(string family, string optionsJson = null)
        {
            return Checked(Native.Sim.Get().Create(family, optionsJson), "ryn_sim_create");
        }

        /// <summary>Loads the device from a JSON state file.</summary>
        /// <param name="path">The state file.</param>
        /// <returns>The open device's handle.</returns>
        /// <exception cref="SimulatorException">The simulator refused the file.</exception>
        public static ulong Load(string path) { return Checked(Native.Sim.Get().Load(path), "ryn_sim_load"); }

        /// <summary>Saves the device, its faults and its trace to a JSON state file.</summary>
        /// <param name="path">The state file.</param>
        /// <exception cref="SimulatorException">The file cannot be written.</exception>
        public static void Save(string path) { Checked(Native.Sim.Get().Save(path) != 0, "ryn_sim_save"); }

        /// <summary>The open device's handle (InvalidHandle when none).</summary>
        public static ulong Handle { get { return Native.Sim.Get().Handle(); } }

        /// <summary>The device's family, or null.</summary>
        public static string Family { get { return Marshal.PtrToStringAnsi(Native.Sim.Get().Family()); } }

        /// <summary>Power-cycles the device (pass it as a firmware update's reset).</summary>
        /// <returns>The new handle, InvalidHandle when a fault fails the reset.</returns>
        public static ulong Reset() { return Native.Sim.Get().Reset(); }

        /// <summary>A base controller's setUpdateHeader: its flash builder hands over to update mode.</summary>
        /// <param name="codeOffset">The update code's offset (unused by the simulator).</param>
        /// <param name="codeLength">The update code's length (unused by the simulator).</param>
        /// <returns>The new handle, InvalidHandle on failure.</returns>
        public static ulong SwitchToUpdateMode(uint codeOffset, uint codeLength)
        {
            Native.Sim sim = Native.Sim.Get();
            if (sim.SetDevMode(sim.Handle(), 1, IntPtr.Zero) == 0) return Ryn.InvalidHandle;
            return sim.Reset();
        }

        /// <summary>The call-th call of the operation and the times - 1 after it fail (times 0: all).</summary>
        /// <param name="operation">The ryn_hid operation, or "reset".</param>
        /// <param name="call">The first call to fail, counted from 1.</param>
        /// <param name="times">How many calls fail (0: every call from there on).</param>
        /// <exception cref="SimulatorException">The simulator refused.</exception>
        public static void Fail(string operation, uint call = 1, uint times = 1)
        {
            Checked(Native.Sim.Get().Fail(operation, call, times) != 0, "ryn_sim_fail");
        }

        /// <summary>As Fail, but the calls return the value instead.</summary>
        /// <param name="operation">The ryn_hid operation.</param>
        /// <param name="call">The first call, counted from 1.</param>
        /// <param name="times">How many calls (0: every call from there on).</param>
        /// <param name="value">The value they return.</param>
        /// <exception cref="SimulatorException">The simulator refused.</exception>
        public static void FailValue(string operation, uint call, uint times, long value)
        {
            Checked(Native.Sim.Get().FailValue(operation, call, times, value) != 0, "ryn_sim_fail_value");
        }

        /// <summary>Disarms every fault.</summary>
        public static void ClearFaults() { Native.Sim.Get().ClearFaults(); }

        /// <summary>The ryn_hid calls since create, load or ClearTrace.</summary>
        /// <returns>(operation, text) pairs.</returns>
        public static IList<KeyValuePair<string, string>> Trace()
        {
            Native.Sim sim = Native.Sim.Get();
            List<KeyValuePair<string, string>> calls = new List<KeyValuePair<string, string>>();
            ulong size = sim.TraceSize().ToUInt64();
            for (ulong i = 0; i < size; ++i)
            {
                IntPtr op = sim.TraceOp((UIntPtr)i), text = sim.TraceText((UIntPtr)i);
                if (op == IntPtr.Zero || text == IntPtr.Zero) break;  // cleared meanwhile
                calls.Add(new KeyValuePair<string, string>(Native.Utf8(op), Native.Utf8(text)));
            }
            return calls;
        }

        /// <summary>Empties the trace.</summary>
        public static void ClearTrace() { Native.Sim.Get().TraceClear(); }

        static ulong Checked(ulong handle, string operation)
        {
            Checked(handle != Ryn.InvalidHandle, operation);
            return handle;
        }

        static void Checked(bool ok, string operation)
        {
            if (!ok)
                throw new SimulatorException(operation + ": " + Native.Utf8(Native.Sim.Get().LastError()));
        }
    }
    // Loading and the C declarations.
    static class Native
    {
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        public delegate void MsgFn(IntPtr userData, IntPtr format, IntPtr args);
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        public delegate void ProgressFn(IntPtr userData, uint step, uint total);
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        public delegate ulong DevResetFn(IntPtr userData);
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        public delegate ulong SetUpdateHdrFn(IntPtr userData, uint one, uint codeOffset, uint codeLength, uint zero);
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        public delegate void ChangeFn(IntPtr userData, IntPtr section, IntPtr key, IntPtr deviceValue, IntPtr fileValue, uint changeFlags);

        // cali_info_arg (and dev_info_arg): packed to 4 bytes, 44 bytes.
        [StructLayout(LayoutKind.Sequential, Pack = 4)]
        public struct CaliInfoArg
        {
            public ulong Handle;
            public IntPtr FileName;
            public uint Flags;
            public IntPtr UserData;
            public IntPtr MsgFn;
            public IntPtr ProgressFn;
        }

        // fw_update_arg: packed to 4 bytes, 68 bytes.
        [StructLayout(LayoutKind.Sequential, Pack = 4)]
        public struct FwUpdateArg
        {
            public ulong Handle;
            public IntPtr FileName;
            public IntPtr FlashBuilderFileName;
            public uint UpdateMode;
            public IntPtr UserData;
            public IntPtr MsgFn;
            public IntPtr ProgressFn;
            public IntPtr DevResetFn;
            public IntPtr SetUpdateHdrFn;
        }

        // ryn_fw_identity: packed to 4 bytes, 408 bytes.
        [StructLayout(LayoutKind.Sequential, Pack = 4, CharSet = CharSet.Unicode)]
        public struct FwIdentity
        {
            public uint Size;
            public uint Family;
            public uint Kind;
            public uint Flags;
            public uint Crc;
            public uint CodeLength;
            [MarshalAs(UnmanagedType.ByValArray, SizeConst = 64)] public char[] Version;
            [MarshalAs(UnmanagedType.ByValArray, SizeConst = 128)] public char[] Detail;
        }

        // The sizes and offsets ryn_usr.h asserts, checked before the first call.
        public static readonly string[] CaliInfoOffsets = { "Handle:0", "FileName:8", "Flags:16", "UserData:20", "MsgFn:28", "ProgressFn:36" };
        public static readonly string[] FwUpdateOffsets = { "Handle:0", "FileName:8", "FlashBuilderFileName:16", "UpdateMode:24",
                                                            "UserData:28", "MsgFn:36", "ProgressFn:44", "DevResetFn:52",
                                                            "SetUpdateHdrFn:60" };

        public static readonly string[] FwIdentityOffsets = { "Size:0", "Family:4", "Kind:8", "Flags:12", "Crc:16",
                                                              "CodeLength:20", "Version:24", "Detail:152" };

        static void CheckLayout(Type block, int size, string[] offsets)
        {
            if (IntPtr.Size != 8) throw new PlatformNotSupportedException("ryn_usr needs a 64-bit process");
            StringBuilder wrong = new StringBuilder();
            if (Marshal.SizeOf(block) != size) wrong.AppendFormat(" size {0} (not {1})", Marshal.SizeOf(block), size);
            foreach (string entry in offsets)
            {
                string[] parts = entry.Split(':');
                long at = Marshal.OffsetOf(block, parts[0]).ToInt64();
                if (at != long.Parse(parts[1])) wrong.AppendFormat(" {0} at {1} (not {2})", parts[0], at, parts[1]);
            }
            if (wrong.Length > 0) throw new InvalidOperationException(block.Name + " is not laid out as ryn_usr.h says:" + wrong);
        }

        public static string Utf8(IntPtr text)
        {
            if (text == IntPtr.Zero) return null;
            int length = 0;
            while (Marshal.ReadByte(text, length) != 0) ++length;
            byte[] bytes = new byte[length];
            Marshal.Copy(text, bytes, 0, length);
            return Encoding.UTF8.GetString(bytes);
        }

        static IntPtr Utf8Alloc(string text)
        {
            if (text == null) return IntPtr.Zero;
            byte[] bytes = Encoding.UTF8.GetBytes(text);
            IntPtr p = Marshal.AllocHGlobal(bytes.Length + 1);
            Marshal.Copy(bytes, 0, p, bytes.Length);
            Marshal.WriteByte(p, bytes.Length, 0);
            return p;
        }

        static readonly object loadLock = new object();
        static bool IsWindows { get { return Path.DirectorySeparatorChar == '\\'; } }

        // --- the platform's loader ------------------------------------------------
        [DllImport("libc.so.6", EntryPoint = "dlopen")] static extern IntPtr DlOpen(string file, int mode);
        [DllImport("libc.so.6", EntryPoint = "dlsym")] static extern IntPtr DlSym(IntPtr module, string name);
        [DllImport("libc.so.6", EntryPoint = "dlerror")] static extern IntPtr DlError();
        [DllImport("libc.so.6", EntryPoint = "dladdr")] static extern int DlAddr(IntPtr address, out DlInfo info);
        [DllImport("libc.so.6", EntryPoint = "setenv")] static extern int SetEnv(string name, string value, int overwrite);
        [DllImport("kernel32", CharSet = CharSet.Unicode, SetLastError = true)] static extern IntPtr LoadLibraryW(string file);
        [DllImport("kernel32", CharSet = CharSet.Ansi)] static extern IntPtr GetProcAddress(IntPtr module, string name);
        [DllImport("kernel32", CharSet = CharSet.Unicode)] static extern int GetModuleFileNameW(IntPtr module, StringBuilder name, int size);
        [DllImport("kernel32", CharSet = CharSet.Unicode)] static extern bool SetEnvironmentVariableW(string name, string value);
        [DllImport("libc.so.6", EntryPoint = "rename", SetLastError = true)] static extern int Rename(byte[] from, byte[] to);
        [DllImport("kernel32", CharSet = CharSet.Unicode, SetLastError = true)] static extern bool MoveFileExW(string from, string to, uint flags);

        [StructLayout(LayoutKind.Sequential)]
        struct DlInfo { public IntPtr FileName, Base, SymbolName, SymbolAddress; }

        const int RtldNow = 2;

        static IntPtr Open(string file, out string why)
        {
            why = null;
            if (IsWindows)
            {
                IntPtr module = LoadLibraryW(file);
                if (module == IntPtr.Zero) why = "error " + Marshal.GetLastWin32Error();
                return module;
            }
            IntPtr handle = DlOpen(file, RtldNow);
            if (handle == IntPtr.Zero) why = Utf8(DlError());
            return handle;
        }

        static IntPtr Symbol(IntPtr module, string name)
        {
            return IsWindows ? GetProcAddress(module, name) : DlSym(module, name);
        }

        // The file a loaded module came from.
        static string ModulePath(IntPtr module, IntPtr symbol)
        {
            if (IsWindows)
            {
                StringBuilder name = new StringBuilder(32768);
                return GetModuleFileNameW(module, name, name.Capacity) > 0 ? name.ToString() : null;
            }
            DlInfo info;
            return DlAddr(symbol, out info) != 0 ? Utf8(info.FileName) : null;
        }

        static void SetEnvironment(string name, string value)
        {
            Environment.SetEnvironmentVariable(name, value);
            // .NET on Unix keeps its own copy of the environment; the library reads the process's.
            if (IsWindows) SetEnvironmentVariableW(name, value);
            else SetEnv(name, value, 1);
        }

        // Renames the file over the target in one step (a fresh GET's temporary file).
        public static void ReplaceFile(string from, string to)
        {
            bool ok;
            if (IsWindows) ok = MoveFileExW(from, to, 1 /* MOVEFILE_REPLACE_EXISTING */);
            else ok = Rename(FileSystemBytes(from), FileSystemBytes(to)) == 0;
            if (!ok)
                throw new RynFileException("the file " + to + " cannot be replaced (error " + Marshal.GetLastWin32Error() + ")");
        }

        // A name as the POSIX file system takes it: UTF-8, with a lone surrogate U+DC80..U+DCFF
        // as the byte it stands for (as the library maps them).
        static byte[] FileSystemBytes(string name)
        {
            List<byte> bytes = new List<byte>();
            for (int i = 0; i < name.Length; ++i)
            {
                char c = name[i];
                if (c >= 0xDC80 && c <= 0xDCFF) { bytes.Add((byte)(c - 0xDC00)); continue; }
                int length = char.IsHighSurrogate(c) && i + 1 < name.Length ? 2 : 1;
                bytes.AddRange(Encoding.UTF8.GetBytes(name.Substring(i, length)));
                i += length - 1;
            }
            bytes.Add(0);
            return bytes.ToArray();
        }

        static string LibraryFileName { get { return IsWindows ? "ryn_usr.dll" : "libryn_usr.so.0"; } }

        // The library file the wrapper loads: RYN_USR_LIBRARY, else the one beside the host,
        // else the loader's own search.
        static string LibraryPath()
        {
            string named = Environment.GetEnvironmentVariable("RYN_USR_LIBRARY");
            if (!string.IsNullOrEmpty(named)) return named;
            string beside = Path.Combine(AppDomain.CurrentDomain.BaseDirectory, LibraryFileName);
            return File.Exists(beside) ? beside : LibraryFileName;
        }

        static T Function<T>(IntPtr module, string name, string file) where T : class
        {
            T function = OptionalFunction<T>(module, name);
            if (function == null) throw new RynLoadException("ryn_usr: " + file + " exports no " + name);
            return function;
        }

        // A newer export, or null when the library has none.
        static T OptionalFunction<T>(IntPtr module, string name) where T : class
        {
            IntPtr address = Symbol(module, name);
            return address == IntPtr.Zero ? null : (T)(object)Marshal.GetDelegateForFunctionPointer(address, typeof(T));
        }

        public sealed class Library
        {
            [UnmanagedFunctionPointer(CallingConvention.Cdecl)] public delegate IntPtr VersionFn();
            [UnmanagedFunctionPointer(CallingConvention.Cdecl)] public delegate void CaliInitFn(ref CaliInfoArg arg, ulong handle, IntPtr fileName, uint flags);
            [UnmanagedFunctionPointer(CallingConvention.Cdecl)] public delegate int CaliFn(ref CaliInfoArg arg);
            [UnmanagedFunctionPointer(CallingConvention.Cdecl)] public delegate void FwInitFn(ref FwUpdateArg arg, ulong handle, IntPtr fileName, IntPtr flashBuilder, uint mode);
            [UnmanagedFunctionPointer(CallingConvention.Cdecl)] public delegate int FwFn(ref FwUpdateArg arg);
            [UnmanagedFunctionPointer(CallingConvention.Cdecl)] public delegate int FormatFn(IntPtr buffer, UIntPtr capacity, IntPtr format, IntPtr args);
            [UnmanagedFunctionPointer(CallingConvention.Cdecl)] public delegate uint CheckPlatformFn(ulong handle);
            [UnmanagedFunctionPointer(CallingConvention.Cdecl)] public delegate int PreviewFn(ref CaliInfoArg arg, ChangeFn changeFn);
            [UnmanagedFunctionPointer(CallingConvention.Cdecl)] public delegate int UpdateCheckFn(ref FwUpdateArg arg, uint allow);
            [UnmanagedFunctionPointer(CallingConvention.Cdecl)] public delegate int ImageIdentityFn(IntPtr fileName, ref FwIdentity identity, IntPtr msgFn, IntPtr userData);
            [UnmanagedFunctionPointer(CallingConvention.Cdecl)] public delegate int DeviceIdentityFn(ulong handle, uint sixCamFlags, ref FwIdentity identity, IntPtr msgFn, IntPtr userData);

            public VersionFn Version;
            public CaliInitFn CaliInfoInitArg, DevInfoInitArg;
            public CaliFn CaliInfo, DevInfo;
            public FwInitFn FwUpdateInitArg;
            public FwFn FwUpdate;
            public FormatFn FormatMsg;
            // The device library's platform query (through the library's own dependency), and the
            // newer exports; null when missing.
            public CheckPlatformFn CheckPlatform;
            public PreviewFn CaliInfoPreview, DevInfoPreview;
            public UpdateCheckFn FwUpdateCheck;
            public ImageIdentityFn FwImageIdentity;
            public DeviceIdentityFn FwDeviceIdentity;
            public string Path;

            static Library loaded;

            public static Library Get()
            {
                lock (loadLock)
                {
                    if (loaded == null) loaded = Load();
                    return loaded;
                }
            }

            // The loaded library's version; without a device library to load it against, the
            // version mark of the library file.
            public static string VersionText()
            {
                try
                {
                    return Marshal.PtrToStringAnsi(Get().Version());
                }
                catch (RynLoadException e)
                {
                    string file = LibraryPath();
                    if (!e.Message.Contains("ryn_hid") || !File.Exists(file)) throw;
                    Match mark = Regex.Match(Encoding.ASCII.GetString(File.ReadAllBytes(file)), @"@\(#\)libryn_usr ([0-9A-Za-z.+-]+)");
                    if (!mark.Success) throw;
                    return mark.Groups[1].Value;
                }
            }

            static Library Load()
            {
                CheckLayout(typeof(CaliInfoArg), 44, CaliInfoOffsets);
                CheckLayout(typeof(FwUpdateArg), 68, FwUpdateOffsets);
                CheckLayout(typeof(FwIdentity), 408, FwIdentityOffsets);
                string file = LibraryPath();
                string why;
                IntPtr module = Open(file, out why);
                if (module == IntPtr.Zero)
                {
                    string hint = why != null && why.Contains("ryn_hid")
                        ? "; the device library ryn_hid was not found: install the maker's, or use Simulator first for the simulator"
                        : "; set RYN_USR_LIBRARY to the path of " + LibraryFileName;
                    string named = string.IsNullOrEmpty(Environment.GetEnvironmentVariable("RYN_USR_LIBRARY"))
                        ? " (RYN_USR_LIBRARY is not set; looked beside the program and where the system's loader looks)"
                        : " (RYN_USR_LIBRARY)";
                    throw new RynLoadException("ryn_usr: cannot load " + file + named + ": " + why + hint);
                }
                Library lib = new Library();
                lib.Version = Function<VersionFn>(module, "ryn_usr_version", file);
                lib.Path = ModulePath(module, Symbol(module, "ryn_usr_version")) ?? file;
                string version = Marshal.PtrToStringAnsi(lib.Version());
                int dot = version.IndexOf('.');
                int major;
                if (dot <= 0 || !int.TryParse(version.Substring(0, dot), out major) || major != Ryn.LibraryMajor)
                    throw new RynLoadException("ryn_usr: " + lib.Path + " is version " + version +
                                                   "; this wrapper needs major version " + Ryn.LibraryMajor);
                lib.CaliInfoInitArg = Function<CaliInitFn>(module, "ryn_cali_info_init_arg", file);
                lib.DevInfoInitArg = Function<CaliInitFn>(module, "ryn_dev_info_init_arg", file);
                lib.CaliInfo = Function<CaliFn>(module, "ryn_cali_info", file);
                lib.DevInfo = Function<CaliFn>(module, "ryn_dev_info", file);
                lib.FwUpdateInitArg = Function<FwInitFn>(module, "ryn_fw_update_init_arg", file);
                lib.FwUpdate = Function<FwFn>(module, "ryn_fw_update", file);
                lib.FormatMsg = Function<FormatFn>(module, "ryn_format_msg", file);
                lib.CheckPlatform = OptionalFunction<CheckPlatformFn>(module, "ryn_check_platform");
                lib.CaliInfoPreview = OptionalFunction<PreviewFn>(module, "ryn_cali_info_preview");
                lib.DevInfoPreview = OptionalFunction<PreviewFn>(module, "ryn_dev_info_preview");
                lib.FwUpdateCheck = OptionalFunction<UpdateCheckFn>(module, "ryn_fw_update_check");
                lib.FwImageIdentity = OptionalFunction<ImageIdentityFn>(module, "ryn_fw_image_identity");
                lib.FwDeviceIdentity = OptionalFunction<DeviceIdentityFn>(module, "ryn_fw_device_identity");
                if (string.IsNullOrEmpty(Environment.GetEnvironmentVariable("RYN_USR_DEFINITIONS_DIR")))
                {
                    string definitions = DefinitionsDir(lib.Path);
                    if (definitions != null) SetEnvironment("RYN_USR_DEFINITIONS_DIR", definitions);
                }
                return lib;
            }

            // The library's own folder when the definition files lie there (a build
            // tree, or a host that copied them), else share/ryn_usr of its tree.
            static string DefinitionsDir(string library)
            {
                string folder = System.IO.Path.GetDirectoryName(System.IO.Path.GetFullPath(library));
                foreach (string candidate in new[] { folder, System.IO.Path.Combine(folder, "..", "share", "ryn_usr") })
                {
                    if (File.Exists(System.IO.Path.Combine(candidate, "ryn_cali_info_param_def.ini")))
                        return System.IO.Path.GetFullPath(candidate);
                }
                return null;
            }
        }

        public sealed class Sim
        {
            [UnmanagedFunctionPointer(CallingConvention.Cdecl)] public delegate ulong HandleFn();
            [UnmanagedFunctionPointer(CallingConvention.Cdecl)] public delegate IntPtr TextFn();
            [UnmanagedFunctionPointer(CallingConvention.Cdecl)] public delegate ulong CreateFn(IntPtr family, IntPtr options);
            [UnmanagedFunctionPointer(CallingConvention.Cdecl)] public delegate ulong LoadFn(IntPtr path);
            [UnmanagedFunctionPointer(CallingConvention.Cdecl)] public delegate int SaveFn(IntPtr path);
            [UnmanagedFunctionPointer(CallingConvention.Cdecl)] public delegate int FailFn(IntPtr operation, uint call, uint times);
            [UnmanagedFunctionPointer(CallingConvention.Cdecl)] public delegate int FailValueFn(IntPtr operation, uint call, uint times, long value);
            [UnmanagedFunctionPointer(CallingConvention.Cdecl)] public delegate void VoidFn();
            [UnmanagedFunctionPointer(CallingConvention.Cdecl)] public delegate UIntPtr SizeFn();
            [UnmanagedFunctionPointer(CallingConvention.Cdecl)] public delegate IntPtr EntryFn(UIntPtr index);
            [UnmanagedFunctionPointer(CallingConvention.Cdecl)] public delegate int SetDevModeFn(ulong handle, uint mode, IntPtr modelCfg);

            CreateFn create;
            LoadFn load;
            SaveFn save;
            FailFn fail;
            FailValueFn failValue;
            public HandleFn Handle, Reset;
            public TextFn Family, LastError;
            public VoidFn ClearFaults, TraceClear;
            public SizeFn TraceSize;
            public EntryFn TraceOp, TraceText;
            public SetDevModeFn SetDevMode;

            static Sim loaded;

            public static Sim Get()
            {
                lock (loadLock)
                {
                    if (loaded == null) loaded = Load();
                    return loaded;
                }
            }

            // Beside the library (a build tree), in its tree's simulator folder
            // (lib/ryn_usr/sim, or the Windows zip's sim), or where RYN_USR_SIMULATOR says.
            static string SimulatorPath()
            {
                string named = Environment.GetEnvironmentVariable("RYN_USR_SIMULATOR");
                if (!string.IsNullOrEmpty(named)) return named;
                string name = IsWindows ? "ryn_hid.dll" : "libryn_hid.so";
                string library = LibraryPath();
                string folder = System.IO.Path.GetDirectoryName(System.IO.Path.GetFullPath(library));
                string[] candidates = {
                    System.IO.Path.Combine(folder, name),
                    System.IO.Path.Combine(folder, System.IO.Path.Combine("ryn_usr", System.IO.Path.Combine("sim", name))),
                    System.IO.Path.Combine(folder, System.IO.Path.Combine("..", System.IO.Path.Combine("sim", name))),
                };
                foreach (string candidate in candidates)
                    if (File.Exists(candidate)) return System.IO.Path.GetFullPath(candidate);
                throw new RynLoadException("ryn_usr: the simulated device library " + name + " was not found; set RYN_USR_SIMULATOR to its path");
            }

            static Sim Load()
            {
                string file = SimulatorPath();
                string why;
                IntPtr module = Open(file, out why);
                if (module == IntPtr.Zero) throw new RynLoadException("ryn_usr: cannot load " + file + ": " + why);
                Sim sim = new Sim();
                sim.create = Function<CreateFn>(module, "ryn_sim_create", file);
                sim.load = Function<LoadFn>(module, "ryn_sim_load", file);
                sim.save = Function<SaveFn>(module, "ryn_sim_save", file);
                sim.fail = Function<FailFn>(module, "ryn_sim_fail", file);
                sim.failValue = Function<FailValueFn>(module, "ryn_sim_fail_value", file);
                sim.Handle = Function<HandleFn>(module, "ryn_sim_handle", file);
                sim.Reset = Function<HandleFn>(module, "ryn_sim_reset", file);
                sim.Family = Function<TextFn>(module, "ryn_sim_family", file);
                sim.LastError = Function<TextFn>(module, "ryn_sim_last_error", file);
                sim.ClearFaults = Function<VoidFn>(module, "ryn_sim_clear_faults", file);
                sim.TraceClear = Function<VoidFn>(module, "ryn_sim_trace_clear", file);
                sim.TraceSize = Function<SizeFn>(module, "ryn_sim_trace_size", file);
                sim.TraceOp = Function<EntryFn>(module, "ryn_sim_trace_op", file);
                sim.TraceText = Function<EntryFn>(module, "ryn_sim_trace_text", file);
                sim.SetDevMode = Function<SetDevModeFn>(module, "ryn_set_dev_mode", file);
                return sim;
            }

            delegate T WithText<T>(IntPtr[] texts);

            static T Texts<T>(WithText<T> call, params string[] texts)
            {
                IntPtr[] pointers = new IntPtr[texts.Length];
                try
                {
                    for (int i = 0; i < texts.Length; ++i) pointers[i] = Utf8Alloc(texts[i]);
                    return call(pointers);
                }
                finally
                {
                    foreach (IntPtr p in pointers) if (p != IntPtr.Zero) Marshal.FreeHGlobal(p);
                }
            }

            public ulong Create(string family, string options) { return Texts(t => create(t[0], t[1]), family, options); }
            public ulong Load(string path) { return Texts(t => load(t[0]), path); }
            public int Save(string path) { return Texts(t => save(t[0]), path); }
            public int Fail(string op, uint call, uint times) { return Texts(t => fail(t[0], call, times), op); }
            public int FailValue(string op, uint call, uint times, long value) { return Texts(t => failValue(t[0], call, times, value), op); }
        }
    }
}
