// vyr.domain.crypto_layer.host_imprint: the machine's hardware triple and its fingerprint.
//
// The operating system is reached only through the interpreter's own modules, held as module
// attributes and looked up at each call (platform.system, subprocess.check_output, os.path.exists,
// the module's or the builtins' open, plistlib.loads, re.search): their documented behaviour is
// the behaviour of the collectors, on every platform, and callers and tests can stand in for them.
#include <array>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "_binding/binding.h"
#include "vyr/hardware.h"

namespace {

using namespace vyr::binding;
namespace hardware = vyr::hardware;

PyObject* g_collection_error = nullptr;
PyObject* g_module_dict = nullptr;    // strong: the module's globals, where `open` is looked first
PyObject* g_builtins_dict = nullptr;  // strong: where `open` is found when the module has none
ModuleLogger g_logger;

// The standard library and the digest as the module holds them.
ModuleName g_platform;
ModuleName g_subprocess;
ModuleName g_os;
ModuleName g_re;
ModuleName g_plistlib;
ModuleName g_sha256_hash;

// The module's own functions, called through its namespace so that replacing one takes effect.
ModuleName g_get_cpu_serial;
ModuleName g_get_disk_id;
ModuleName g_get_motherboard_serial;
ModuleName g_get_hardware_info;
ModuleName g_get_host_imprint;
ModuleName g_cpu_serial_windows;
ModuleName g_disk_id_windows;
ModuleName g_motherboard_serial_windows;
ModuleName g_cpu_serial_darwin;
ModuleName g_disk_id_darwin;
ModuleName g_motherboard_serial_darwin;
ModuleName g_cpu_serial_linux;
ModuleName g_disk_id_linux;
ModuleName g_motherboard_serial_linux;

// Time limits in seconds. macOS and Linux tools get one too: a tool that never ends would
// otherwise block every caller of the public functions.
constexpr long kWmicSeconds = 5;
constexpr long kCimQuerySeconds = 10;
constexpr long kRegistrySeconds = 5;
constexpr long kToolSeconds = 10;

enum class Errors { apart, merged };  // merged: stderr=subprocess.STDOUT

// ---------------------------------------------------------------------------------------------
// The interpreter's operations, as a Python module would write them

Object attribute(PyObject* object, const char* name) {
  return check(PyObject_GetAttrString(object, name));
}

Object text_object(const char* utf8) { return to_str(utf8); }

bool truth(PyObject* value) {
  const int result = PyObject_IsTrue(value);
  if (result < 0) throw PythonError{};
  return result == 1;
}

// Output, lines and values must be text; anything else fails the step that met it.
PyObject* require_text(PyObject* value, const char* what) {
  if (!PyUnicode_Check(value)) {
    raise(PyExc_TypeError, std::string(what) + " must be str, not " + Py_TYPE(value)->tp_name);
  }
  return value;
}

// The value as an exact str, ready to return.
Object exact_text(Object value) {
  if (PyUnicode_CheckExact(value.get())) return value;
  return to_str(Utf8(value.get()).view());
}

std::string utf8_of(PyObject* text) { return std::string(Utf8(text).view()); }

// subprocess.check_output(arguments, universal_newlines=True[, stderr=subprocess.STDOUT],
// timeout=seconds): the program is started directly, never through a shell.
Object run_tool(std::initializer_list<const char*> arguments, Errors errors, long seconds) {
  Object subprocess = g_subprocess.lookup();
  Object check_output = attribute(subprocess.get(), "check_output");
  Object argument_list = check(PyList_New(static_cast<Py_ssize_t>(arguments.size())));
  Py_ssize_t index = 0;
  for (const char* argument : arguments) {
    PyList_SET_ITEM(argument_list.get(), index++, text_object(argument).release());
  }
  Object keywords = check(PyDict_New());
  if (PyDict_SetItemString(keywords.get(), "universal_newlines", Py_True) < 0) {
    throw PythonError{};
  }
  if (errors == Errors::merged) {
    Object merged = attribute(subprocess.get(), "STDOUT");
    if (PyDict_SetItemString(keywords.get(), "stderr", merged.get()) < 0) throw PythonError{};
  }
  Object timeout = check(PyLong_FromLong(seconds));
  if (PyDict_SetItemString(keywords.get(), "timeout", timeout.get()) < 0) throw PythonError{};
  Object positional = check(PyTuple_Pack(1, argument_list.get()));
  Object output = check(PyObject_Call(check_output.get(), positional.get(), keywords.get()));
  require_text(output.get(), "check_output() output");
  return output;
}

// re.search(pattern, text).group(1), or nothing when the pattern is not found.
std::optional<Object> first_group(const char* pattern, PyObject* text) {
  Object re = g_re.lookup();
  Object search = attribute(re.get(), "search");
  Object pattern_text = text_object(pattern);
  Object match = call(search.get(), {pattern_text.get(), text});
  if (!truth(match.get())) return std::nullopt;
  Object group_method = attribute(match.get(), "group");
  Object one = check(PyLong_FromLong(1));
  Object group = call(group_method.get(), {one.get()});
  require_text(group.get(), "match group");
  return group;
}

// os.path.exists(path).
bool path_exists(const char* path) {
  Object os = g_os.lookup();
  Object os_path = attribute(os.get(), "path");
  Object exists = attribute(os_path.get(), "exists");
  Object path_text = text_object(path);
  return truth(call(exists.get(), {path_text.get()}).get());
}

// `open` as a global name of the module resolves: the module's namespace, then the builtins.
Object lookup_open() {
  Object name = text_object("open");
  for (PyObject* namespace_dict : {g_module_dict, g_builtins_dict}) {
    PyObject* found = PyDict_GetItemWithError(namespace_dict, name.get());
    if (found != nullptr) return Object::borrow(found);
    if (PyErr_Occurred()) throw PythonError{};
  }
  raise(PyExc_NameError, "name 'open' is not defined");
}

// with open(path, "r") as file: return body(file). The file is closed when the body ends, whether
// it returns or fails; a context manager that suppresses the failure ends the block with no value.
template <class Body>
Object with_open(const char* path, Body&& body) {
  Object open = lookup_open();
  Object path_text = text_object(path);
  Object mode = text_object("r");
  Object manager = call(open.get(), {path_text.get(), mode.get()});
  Object enter = attribute(manager.get(), "__enter__");
  Object exit = attribute(manager.get(), "__exit__");
  Object file = call(enter.get(), {});
  Object result;
  try {
    result = body(file.get());
  } catch (...) {
    set_error_from_current_exception();
    PyObject* type = nullptr;
    PyObject* value = nullptr;
    PyObject* traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);
    if (traceback != nullptr) PyException_SetTraceback(value, traceback);
    PyObject* exit_traceback = traceback != nullptr ? traceback : Py_None;
    PyObject* suppressed =
        PyObject_CallFunctionObjArgs(exit.get(), type, value, exit_traceback, nullptr);
    if (suppressed == nullptr) {
      Py_XDECREF(type);
      Py_XDECREF(value);
      Py_XDECREF(traceback);
      throw PythonError{};
    }
    const int swallow = PyObject_IsTrue(suppressed);
    Py_DECREF(suppressed);
    if (swallow == 1) {
      Py_XDECREF(type);
      Py_XDECREF(value);
      Py_XDECREF(traceback);
      return {};
    }
    if (swallow < 0) {
      Py_XDECREF(type);
      Py_XDECREF(value);
      Py_XDECREF(traceback);
      throw PythonError{};
    }
    PyErr_Restore(type, value, traceback);
    throw PythonError{};
  }
  call(exit.get(), {Py_None, Py_None, Py_None});
  return result;
}

// for line in file: the first value `visit` finds in a line (UTF-8 view), or none.
template <class Visit>
Object first_in_lines(PyObject* file, Visit&& visit) {
  Object iterator = check(PyObject_GetIter(file));
  while (Object line{PyIter_Next(iterator.get())}) {
    require_text(line.get(), "file line");
    Object found = visit(Utf8(line.get()).view());
    if (found) return found;
  }
  if (PyErr_Occurred()) throw PythonError{};
  return {};
}

// ---------------------------------------------------------------------------------------------
// Guarded steps

std::string exception_text(PyObject* error) {
  Object text = check(PyObject_Str(error));
  return utf8_of(text.get());
}

// One method of a collector. `body` gives the value found, or an empty Object when the step ends
// without one. A failure of the Exception family ends the step only and goes to `on_failure`
// (which writes the step's record); KeyboardInterrupt, SystemExit and the like pass through.
template <class Body, class OnFailure>
Object step(Body&& body, OnFailure&& on_failure) {
  try {
    return body();
  } catch (const PythonError&) {
    // The interpreter's error is already set; skipping the rethrow of the generic handler keeps
    // the common failure (a tool that is not installed) cheap.
  } catch (...) {
    set_error_from_current_exception();
  }
  if (!PyErr_ExceptionMatches(PyExc_Exception)) throw PythonError{};
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  PyErr_NormalizeException(&type, &value, &traceback);
  Object owned_type(type);
  Object owned_value(value);
  Object owned_traceback(traceback);
  on_failure(type, value);
  return {};
}

// A step with one catch-all record: prefix + str(e).
template <class Body>
Object guarded_step(const char* prefix, Body&& body) {
  return step(std::forward<Body>(body), [prefix](PyObject*, PyObject* error) {
    g_logger.debug(prefix + exception_text(error));
  });
}

// A Windows tool step: a missing program and a time-out have records of their own.
template <class Body>
Object windows_step(const char* missing_record, const char* timeout_record, const char* prefix,
                    Body&& body) {
  return step(std::forward<Body>(body), [&](PyObject* type, PyObject* error) {
    if (PyErr_GivenExceptionMatches(type, PyExc_FileNotFoundError)) {
      g_logger.debug(missing_record);
      return;
    }
    Object subprocess = g_subprocess.lookup();
    Object timeout_expired = attribute(subprocess.get(), "TimeoutExpired");
    if (PyErr_GivenExceptionMatches(type, timeout_expired.get())) {
      g_logger.debug(timeout_record);
      return;
    }
    g_logger.debug(prefix + exception_text(error));
  });
}

// ---------------------------------------------------------------------------------------------
// The collectors
//
// The core's parsers return views into the UTF-8 of a text, which a Utf8 owns when the text is
// not ASCII: below, each Utf8 is a named local that outlives the views taken from it.

// ---------------------------------------------------------------------------------------------
// Windows collectors: wmic, then a CIM query through PowerShell, then the registry

constexpr const char* kSystemSerialScript =
    R"((Get-ItemProperty -Path 'HKLM:\HARDWARE\DESCRIPTION\System\BIOS' -Name )"
    R"('SystemSerialNumber' -ErrorAction SilentlyContinue).SystemSerialNumber)";

struct WindowsItem {
  const char* wmic_class;
  const char* wmic_property;
  const char* wmic_pattern;
  const char* no_match_record;
  const char* wmic_prefix;
  const char* cim_script;
  const char* cim_prefix;
  const char* registry_script;
  const char* registry_prefix;
  const char* all_failed_record;
  const char* marker;
};

constexpr WindowsItem kCpuWindows{
    "cpu",
    "ProcessorId",
    R"re(ProcessorId\s+(\S+))re",
    "Windows CPU serial regex match failed",
    "Failed to get Windows CPU serial: ",
    "Get-CimInstance -ClassName Win32_Processor | Select-Object -ExpandProperty ProcessorId",
    "Failed to get CPU serial via PowerShell: ",
    kSystemSerialScript,
    "Failed to read CPU serial from registry: ",
    "Failed to get CPU serial number by all methods",
    "CPU_GET_FAILED"};

// Its registry method reads the BIOS system serial, as the CPU item does: not a disk value.
constexpr WindowsItem kDiskWindows{
    "diskdrive",
    "SerialNumber",
    R"re(SerialNumber\s+(\S+))re",
    "Windows disk ID regex match failed",
    "Failed to get Windows disk ID: ",
    "Get-CimInstance -ClassName Win32_DiskDrive | Select-Object -First 1 -ExpandProperty "
    "SerialNumber",
    "Failed to get disk ID via PowerShell: ",
    kSystemSerialScript,
    "Failed to read disk ID from registry: ",
    "Failed to get disk ID by all methods",
    "DISK_GET_FAILED"};

constexpr WindowsItem kBoardWindows{
    "baseboard",
    "SerialNumber",
    R"re(SerialNumber\s+(\S+))re",
    "Windows motherboard serial regex match failed",
    "Failed to get Windows motherboard serial: ",
    "Get-CimInstance -ClassName Win32_BaseBoard | Select-Object -ExpandProperty SerialNumber",
    "Failed to get motherboard serial via PowerShell: ",
    R"((Get-ItemProperty -Path 'HKLM:\HARDWARE\DESCRIPTION\System\BIOS' -Name )"
    R"('BaseboardSerialNumber' -ErrorAction SilentlyContinue).BaseboardSerialNumber)",
    "Failed to read motherboard serial from registry: ",
    "Failed to get motherboard serial by all methods",
    "BOARD_GET_FAILED"};

Object powershell(const char* script, long seconds) {
  return run_tool({"powershell", "-NoProfile", "-Command", script}, Errors::merged, seconds);
}

Object collect_windows(const WindowsItem& item) {
  if (Object value = windows_step(
          "wmic command not found, skipping", "wmic command timeout, skipping", item.wmic_prefix,
          [&]() -> Object {
            Object output = run_tool({"wmic", item.wmic_class, "get", item.wmic_property},
                                     Errors::merged, kWmicSeconds);
            if (auto serial = first_group(item.wmic_pattern, output.get())) {
              return exact_text(std::move(*serial));
            }
            g_logger.debug(item.no_match_record);
            return {};
          })) {
    return value;
  }
  if (Object value =
          windows_step("PowerShell not found, skipping", "PowerShell command timeout, skipping",
                       item.cim_prefix, [&]() -> Object {
                         Object output = powershell(item.cim_script, kCimQuerySeconds);
                         const Utf8 text(output.get());
                         const auto serial = hardware::present_value(text.view());
                         return serial ? to_str(*serial) : Object{};
                       })) {
    return value;
  }
  if (Object value = guarded_step(item.registry_prefix, [&]() -> Object {
        Object output = powershell(item.registry_script, kRegistrySeconds);
        const Utf8 text(output.get());
        const auto serial = hardware::present_value(text.view());
        return serial ? to_str("REG_" + std::string(*serial)) : Object{};
      })) {
    return value;
  }
  g_logger.error(item.all_failed_record);
  return to_str(item.marker);
}

// ---------------------------------------------------------------------------------------------
// macOS collectors: the real value, else a fallback value from a second tool, else a marker

// The platform serial number from the ioreg property list; the CPU and the motherboard item
// both use it. The run and the parsing are two steps with records of their own.
Object ioreg_platform_serial(const char* run_prefix, const char* empty_record) {
  return guarded_step(run_prefix, [&]() -> Object {
    Object output =
        run_tool({"ioreg", "-a", "-c", "IOPlatformExpertDevice"}, Errors::merged, kToolSeconds);
    return guarded_step("Failed to parse ioreg output: ", [&]() -> Object {
      Object data = check(PyUnicode_AsUTF8String(output.get()));
      Object plistlib = g_plistlib.lookup();
      Object loads = attribute(plistlib.get(), "loads");
      Object plist = call(loads.get(), {data.get()});
      Object get = attribute(plist.get(), "get");
      Object key = text_object("IOPlatformSerialNumber");
      Object empty = text_object("");
      Object serial = call(get.get(), {key.get(), empty.get()});
      if (truth(serial.get())) {
        require_text(serial.get(), "IOPlatformSerialNumber");
        return exact_text(std::move(serial));
      }
      g_logger.debug(empty_record);
      return {};
    });
  });
}

Object cpu_serial_darwin() {
  if (Object serial = ioreg_platform_serial("Failed to get macOS CPU serial: ",
                                            "macOS CPU serial from plist is empty")) {
    return serial;
  }
  if (Object value = guarded_step("Failed to get macOS system version: ", [&]() -> Object {
        Object output = run_tool({"sw_vers", "-productVersion"}, Errors::apart, kToolSeconds);
        const Utf8 text(output.get());
        const std::string_view version = hardware::strip(text.view());
        return to_str("MAC_" + std::string(version) + "_FAIL");
      })) {
    return value;
  }
  return to_str("MAC_UNKNOWN_FAIL");
}

Object disk_id_darwin() {
  if (Object value = guarded_step("Failed to get macOS boot disk UUID: ", [&]() -> Object {
        Object output = run_tool({"diskutil", "info", "/"}, Errors::merged, kToolSeconds);
        if (auto uuid = first_group(R"re(Volume UUID:\s+(\S+))re", output.get())) {
          return exact_text(std::move(*uuid));
        }
        g_logger.debug("macOS boot disk UUID regex match failed");
        return {};
      })) {
    return value;
  }
  if (Object value = guarded_step("Failed to get macOS disk list: ", [&]() -> Object {
        Object output = run_tool({"diskutil", "list"}, Errors::apart, kToolSeconds);
        return to_str("MAC_DISK_" + hardware::head(Utf8(output.get()).view(), 100) + "_FAIL");
      })) {
    return value;
  }
  return to_str("MAC_DISK_UNKNOWN_FAIL");
}

Object motherboard_serial_darwin() {
  if (Object serial = ioreg_platform_serial("Failed to get macOS motherboard serial: ",
                                            "macOS motherboard serial from plist is empty")) {
    return serial;
  }
  if (Object value = guarded_step("Failed to get macOS system model: ", [&]() -> Object {
        Object output = run_tool({"sysctl", "hw.model"}, Errors::apart, kToolSeconds);
        const Utf8 text(output.get());
        const std::string_view model = hardware::after_last_colon(text.view());
        if (!model.empty()) return to_str("MAC_BOARD_" + std::string(model) + "_FAIL");
        g_logger.debug("macOS system model is empty");
        return {};
      })) {
    return value;
  }
  return to_str("MAC_BOARD_UNKNOWN_FAIL");
}

// ---------------------------------------------------------------------------------------------
// Linux collectors: kernel files and system tools, ending in a fallback value or a marker

constexpr const char* kCpuInfo = "/proc/cpuinfo";

// The first non-empty field of a cpuinfo line that begins with `key`; `empty_record` is written
// for each such line with an empty field.
Object cpuinfo_field(const char* key, const char* empty_record) {
  if (!path_exists(kCpuInfo)) return {};
  return with_open(kCpuInfo, [&](PyObject* file) {
    return first_in_lines(file, [&](std::string_view line) -> Object {
      if (!line.starts_with(key)) return {};
      const std::string_view field = hardware::colon_field(line);
      if (!field.empty()) return to_str(field);
      g_logger.debug(empty_record);
      return {};
    });
  });
}

Object cpu_serial_linux() {
  if (Object serial = guarded_step("Failed to read Linux CPU serial: ", [&] {
        return cpuinfo_field("serial", "Linux CPU serial is empty");
      })) {
    return serial;
  }
  if (Object value = guarded_step("Failed to read Linux CPU model: ", [&]() -> Object {
        Object model = cpuinfo_field("model name", "Linux CPU model is empty");
        if (!model) return {};
        return to_str("LINUX_" + utf8_of(model.get()) + "_FAIL");
      })) {
    return value;
  }
  return to_str("LINUX_UNKNOWN_FAIL");
}

Object disk_id_linux() {
  if (Object uuid = guarded_step("Failed to get Linux root partition UUID: ", [&]() -> Object {
        Object output =
            run_tool({"findmnt", "-n", "-o", "UUID", "/"}, Errors::merged, kToolSeconds);
        const Utf8 text(output.get());
        const std::string_view root_uuid = hardware::strip(text.view());
        if (!root_uuid.empty()) return to_str(root_uuid);
        g_logger.debug("Linux root partition UUID is empty");
        return {};
      })) {
    return uuid;
  }
  if (Object uuid = guarded_step("Failed to read Linux fstab: ", [&]() -> Object {
        constexpr const char* kFstab = "/etc/fstab";
        if (!path_exists(kFstab)) return {};
        return with_open(kFstab, [&](PyObject* file) {
          return first_in_lines(file, [&](std::string_view line) -> Object {
            const auto uuid = hardware::fstab_root_uuid(line);
            return uuid ? to_str(*uuid) : Object{};
          });
        });
      })) {
    return uuid;
  }
  if (Object value = guarded_step("Failed to get Linux disk info: ", [&]() -> Object {
        Object output = run_tool({"df", "-h", "/"}, Errors::apart, kToolSeconds);
        const Utf8 text(output.get());
        const auto usage = hardware::second_line(text.view());
        if (!usage) return {};
        return to_str("LINUX_DISK_" + std::string(*usage) + "_FAIL");
      })) {
    return value;
  }
  return to_str("LINUX_DISK_UNKNOWN_FAIL");
}

Object motherboard_serial_linux() {
  if (Object value = guarded_step("Failed to read Linux motherboard name: ", [&]() -> Object {
        constexpr const char* kBoardName = "/sys/class/dmi/id/board_name";
        if (!path_exists(kBoardName)) return {};
        return with_open(kBoardName, [&](PyObject* file) -> Object {
          Object read = attribute(file, "read");
          Object content = call(read.get(), {});
          require_text(content.get(), "file content");
          const Utf8 text(content.get());
          const std::string_view name = hardware::strip(text.view());
          if (!name.empty()) return to_str("LINUX_BOARD_" + std::string(name) + "_FAIL");
          g_logger.debug("Linux motherboard name is empty");
          return {};
        });
      })) {
    return value;
  }
  if (Object value = guarded_step("Failed to execute Linux dmidecode: ", [&]() -> Object {
        Object output = run_tool({"dmidecode", "-t", "baseboard"}, Errors::merged, kToolSeconds);
        auto product = first_group(R"re(Product Name:\s*(.+))re", output.get());
        if (!product) return {};
        const Utf8 text(product->get());
        const std::string_view name = hardware::strip(text.view());
        if (!name.empty()) return to_str("LINUX_BOARD_" + std::string(name) + "_FAIL");
        g_logger.debug("Linux dmidecode product name is empty");
        return {};
      })) {
    return value;
  }
  return to_str("LINUX_BOARD_UNKNOWN_FAIL");
}

// ---------------------------------------------------------------------------------------------
// Public functions

struct ItemCollectors {
  const ModuleName& windows;
  const ModuleName& darwin;
  const ModuleName& linux_collector;
  const char* unknown_suffix;  // after the system name on any other system
};

bool text_equals(PyObject* value, const char* text) {
  Object other = text_object(text);
  const int equal = PyObject_RichCompareBool(value, other.get(), Py_EQ);
  if (equal < 0) throw PythonError{};
  return equal == 1;
}

// The item's collector for the system platform.system() names now; the collector's result is
// returned unchanged.
Object dispatch(const ItemCollectors& item) {
  Object platform = g_platform.lookup();
  Object system_function = attribute(platform.get(), "system");
  Object system = call(system_function.get(), {});
  const std::pair<const char*, const ModuleName*> collectors[] = {
      {"Windows", &item.windows}, {"Darwin", &item.darwin}, {"Linux", &item.linux_collector}};
  for (const auto& [name, collector] : collectors) {
    if (text_equals(system.get(), name)) return call(collector->lookup().get(), {});
  }
  Object empty_format = text_object("");
  Object system_text = check(PyObject_Format(system.get(), empty_format.get()));
  const std::string system_name = utf8_of(system_text.get());
  g_logger.warning("Unsupported operating system: " + system_name);
  return to_str(system_name + item.unknown_suffix);
}

Object call_module_function(const ModuleName& function) {
  return call(function.lookup().get(), {});
}

// cpu, disk, board = value, with the interpreter's unpacking errors; each must be text.
std::array<Object, 3> unpack_triple(PyObject* value) {
  std::array<Object, 3> items = unpack<3>(value);
  for (const Object& item : items) require_text(item.get(), "hardware value");
  return items;
}

template <Object (*Body)()>
PyObject* no_arguments(const char* name, PyObject* const* args, Py_ssize_t nargs,
                       PyObject* kwnames) {
  const Parameters<0> parameters{name, {}};
  std::array<PyObject*, 0> arguments;
  if (!parameters.parse(args, nargs, kwnames, arguments)) return nullptr;
  return capture(Body);
}

#define VYR_NO_ARGUMENTS(function, body)                                                      \
  PyObject* function(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) { \
    return no_arguments<body>(#function, args, nargs, kwnames);                               \
  }

Object cpu_serial() {
  return dispatch({g_cpu_serial_windows, g_cpu_serial_darwin, g_cpu_serial_linux, "_UNKNOWN_FAIL"});
}

Object disk_id() {
  return dispatch({g_disk_id_windows, g_disk_id_darwin, g_disk_id_linux, "_DISK_UNKNOWN_FAIL"});
}

Object motherboard_serial() {
  return dispatch({g_motherboard_serial_windows, g_motherboard_serial_darwin,
                   g_motherboard_serial_linux, "_BOARD_UNKNOWN_FAIL"});
}

Object hardware_info() {
  Object cpu = call_module_function(g_get_cpu_serial);
  Object disk = call_module_function(g_get_disk_id);
  Object board = call_module_function(g_get_motherboard_serial);
  return check(PyTuple_Pack(3, cpu.get(), disk.get(), board.get()));
}

Object host_imprint() {
  Object triple = call_module_function(g_get_hardware_info);
  const std::array<Object, 3> items = unpack_triple(triple.get());
  const std::string cpu = utf8_of(items[0].get());
  const std::string disk = utf8_of(items[1].get());
  const std::string board = utf8_of(items[2].get());
  if (hardware::is_hard_failure(cpu) || hardware::is_hard_failure(disk) ||
      hardware::is_hard_failure(board)) {
    const std::string message = hardware::collection_failure_message(cpu, disk, board);
    g_logger.error(message);
    raise(g_collection_error, message);
  }
  return to_str(call_digest(g_sha256_hash, hardware::fingerprint_text(cpu, disk, board)));
}

Object collection_status() {
  Object triple = call_module_function(g_get_hardware_info);
  const std::array<Object, 3> items = unpack_triple(triple.get());
  Object status = check(PyDict_New());
  const char* const keys[] = {"cpu", "disk", "motherboard"};
  for (std::size_t index = 0; index < items.size(); ++index) {
    const std::string value = utf8_of(items[index].get());
    Object entry = check(PyDict_New());
    if (PyDict_SetItemString(entry.get(), "value", items[index].get()) < 0 ||
        PyDict_SetItemString(entry.get(), "failed",
                             hardware::is_fallback(value) ? Py_True : Py_False) < 0 ||
        PyDict_SetItemString(entry.get(), "unknown",
                             hardware::is_last_resort(value) ? Py_True : Py_False) < 0 ||
        PyDict_SetItemString(status.get(), keys[index], entry.get()) < 0) {
      throw PythonError{};
    }
  }
  return status;
}

Object windows_cpu() { return collect_windows(kCpuWindows); }
Object windows_disk() { return collect_windows(kDiskWindows); }
Object windows_board() { return collect_windows(kBoardWindows); }

VYR_NO_ARGUMENTS(get_cpu_serial, cpu_serial)
VYR_NO_ARGUMENTS(get_disk_id, disk_id)
VYR_NO_ARGUMENTS(get_motherboard_serial, motherboard_serial)
VYR_NO_ARGUMENTS(get_hardware_info, hardware_info)
VYR_NO_ARGUMENTS(get_host_imprint, host_imprint)
VYR_NO_ARGUMENTS(get_hardware_collection_status, collection_status)
VYR_NO_ARGUMENTS(_get_cpu_serial_windows, windows_cpu)
VYR_NO_ARGUMENTS(_get_disk_id_windows, windows_disk)
VYR_NO_ARGUMENTS(_get_motherboard_serial_windows, windows_board)
VYR_NO_ARGUMENTS(_get_cpu_serial_darwin, cpu_serial_darwin)
VYR_NO_ARGUMENTS(_get_disk_id_darwin, disk_id_darwin)
VYR_NO_ARGUMENTS(_get_motherboard_serial_darwin, motherboard_serial_darwin)
VYR_NO_ARGUMENTS(_get_cpu_serial_linux, cpu_serial_linux)
VYR_NO_ARGUMENTS(_get_disk_id_linux, disk_id_linux)
VYR_NO_ARGUMENTS(_get_motherboard_serial_linux, motherboard_serial_linux)

#undef VYR_NO_ARGUMENTS

PyObject* check_hardware_change(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                PyObject* kwnames) {
  static const Parameters<1> parameters{"check_hardware_change", {"stored_hash"}};
  std::array<PyObject*, 1> arguments;
  if (!parameters.parse(args, nargs, kwnames, arguments) ||
      !expect_str(arguments[0], "check_hardware_change", "stored_hash")) {
    return nullptr;
  }
  PyObject* stored_hash = arguments[0];
  // Nothing stored yet: a change by definition, and no tool needs to run.
  if (PyUnicode_GET_LENGTH(stored_hash) == 0) Py_RETURN_TRUE;
  return capture([&]() -> Object {
    Object current_hash = call_module_function(g_get_host_imprint);
    const int differs = PyObject_RichCompareBool(current_hash.get(), stored_hash, Py_NE);
    if (differs < 0) throw PythonError{};
    return Object::borrow(differs ? Py_True : Py_False);
  });
}

// ---------------------------------------------------------------------------------------------
// Module definition

PyMethodDef g_methods[] = {
    function_entry("get_cpu_serial", get_cpu_serial,
                   "get_cpu_serial($module)\n--\n\n"
                   "获取CPU序列号\n\n"
                   "功能: 按 platform.system() 的结果调用 Windows、macOS 或 Linux 的采集函数;"
                   "其他系统记录警告并返回 系统名 + \"_UNKNOWN_FAIL\"。\n"
                   "入参: 无。\n"
                   "出参: str CPU序列号、回退值或标记文本。\n"
                   "异常: 无(采集失败以标记文本表示)。"),
    function_entry("get_disk_id", get_disk_id,
                   "get_disk_id($module)\n--\n\n"
                   "获取系统盘硬盘ID\n\n"
                   "功能: 按操作系统读取系统盘标识(Windows 硬盘序列号, macOS 启动卷UUID, "
                   "Linux 根分区UUID); 其他系统记录警告并返回 系统名 + \"_DISK_UNKNOWN_FAIL\"。\n"
                   "入参: 无。\n"
                   "出参: str 硬盘ID、回退值或标记文本。\n"
                   "异常: 无(采集失败以标记文本表示)。"),
    function_entry("get_motherboard_serial", get_motherboard_serial,
                   "get_motherboard_serial($module)\n--\n\n"
                   "获取主板序列号\n\n"
                   "功能: 按操作系统读取主板序列号; 其他系统记录警告并返回 "
                   "系统名 + \"_BOARD_UNKNOWN_FAIL\"。\n"
                   "入参: 无。\n"
                   "出参: str 主板序列号、回退值或标记文本。\n"
                   "异常: 无(采集失败以标记文本表示)。"),
    function_entry(
        "get_hardware_info", get_hardware_info,
        "get_hardware_info($module)\n--\n\n"
        "获取完整硬件信息\n\n"
        "功能: 依次调用 get_cpu_serial、get_disk_id、get_motherboard_serial, "
        "每次调用都重新采集, 不缓存。\n"
        "入参: 无。\n"
        "出参: Tuple[str, str, str] (cpu_serial, disk_id, motherboard_serial), 未哈希。\n"
        "异常: 无(采集失败以标记文本表示)。"),
    function_entry("get_host_imprint", get_host_imprint,
                   "get_host_imprint($module)\n--\n\n"
                   "获取硬件指纹哈希值\n\n"
                   "功能: 以 \"_\" 连接硬件三元组(不转义、不去空白)并计算 sha256_hash。\n"
                   "入参: 无。\n"
                   "出参: str 64位小写十六进制硬件指纹。\n"
                   "异常: HardwareCollectionError 任一项以 \"_GET_FAILED\" 结尾(Windows "
                   "全部方法失败)时抛出, 抛出前记录错误日志。"),
    function_entry("check_hardware_change", check_hardware_change,
                   "check_hardware_change($module, stored_hash)\n--\n\n"
                   "检查硬件是否发生变更\n\n"
                   "功能: 将当前硬件指纹与已保存的指纹做区分大小写的精确比较; "
                   "已保存指纹为空时不采集, 直接视为已变更。\n"
                   "入参: stored_hash (str) 已保存的硬件指纹。\n"
                   "出参: bool 指纹不同(硬件已变更)为True, 相同为False。\n"
                   "异常: TypeError stored_hash 不是 str; HardwareCollectionError 由 "
                   "get_host_imprint 原样抛出。本函数从不抛出 HardwareChangeDetected。"),
    function_entry("get_hardware_collection_status", get_hardware_collection_status,
                   "get_hardware_collection_status($module)\n--\n\n"
                   "获取硬件信息采集状态\n\n"
                   "功能: 报告三项硬件信息的值, 以及是否为回退值(以 \"_FAIL\" 结尾)、"
                   "是否为最终兜底标记(以 \"_UNKNOWN_FAIL\" 结尾), 用于诊断与日志。\n"
                   "入参: 无。\n"
                   "出参: dict 键 \"cpu\"、\"disk\"、\"motherboard\", 各为 "
                   "{\"value\": str, \"failed\": bool, \"unknown\": bool}。\n"
                   "异常: 无(不因采集失败抛出异常)。"),
    function_entry("_get_cpu_serial_windows", _get_cpu_serial_windows,
                   "_get_cpu_serial_windows($module)\n--\n\n"
                   "Windows系统获取CPU序列号\n\n"
                   "功能: 依次尝试三种方法: 1. wmic cpu get ProcessorId (限时5秒); "
                   "2. PowerShell 的 CIM 查询 Win32_Processor (限时10秒); "
                   "3. PowerShell 读取注册表 BIOS 的 SystemSerialNumber (限时5秒, 结果加 "
                   "\"REG_\" 前缀)。\n"
                   "入参: 无。\n"
                   "出参: str CPU序列号; 全部方法失败时返回错误标记 \"CPU_GET_FAILED\"。\n"
                   "异常: 无。"),
    function_entry("_get_disk_id_windows", _get_disk_id_windows,
                   "_get_disk_id_windows($module)\n--\n\n"
                   "Windows系统获取系统盘硬盘ID\n\n"
                   "功能: 依次尝试三种方法: 1. wmic diskdrive get SerialNumber (限时5秒); "
                   "2. PowerShell 的 CIM 查询 Win32_DiskDrive 第一块硬盘 (限时10秒); "
                   "3. PowerShell 读取注册表 BIOS 的 SystemSerialNumber (限时5秒, 结果加 "
                   "\"REG_\" 前缀)。\n"
                   "入参: 无。\n"
                   "出参: str 硬盘序列号; 全部方法失败时返回错误标记 \"DISK_GET_FAILED\"。\n"
                   "异常: 无。"),
    function_entry("_get_motherboard_serial_windows", _get_motherboard_serial_windows,
                   "_get_motherboard_serial_windows($module)\n--\n\n"
                   "Windows系统获取主板序列号\n\n"
                   "功能: 依次尝试三种方法: 1. wmic baseboard get SerialNumber (限时5秒); "
                   "2. PowerShell 的 CIM 查询 Win32_BaseBoard (限时10秒); "
                   "3. PowerShell 读取注册表 BIOS 的 BaseboardSerialNumber (限时5秒, 结果加 "
                   "\"REG_\" 前缀)。\n"
                   "入参: 无。\n"
                   "出参: str 主板序列号; 全部方法失败时返回错误标记 \"BOARD_GET_FAILED\"。\n"
                   "异常: 无。"),
    function_entry("_get_cpu_serial_darwin", _get_cpu_serial_darwin,
                   "_get_cpu_serial_darwin($module)\n--\n\n"
                   "macOS系统获取CPU序列号\n\n"
                   "功能: 从 ioreg 的平台设备属性列表读取 IOPlatformSerialNumber; 失败时返回由 "
                   "sw_vers 系统版本构成的回退值, 再失败返回兜底标记。每个工具限时10秒。\n"
                   "入参: 无。\n"
                   "出参: str 序列号、回退值 \"MAC_<版本>_FAIL\" 或 \"MAC_UNKNOWN_FAIL\"。\n"
                   "异常: 无。"),
    function_entry("_get_disk_id_darwin", _get_disk_id_darwin,
                   "_get_disk_id_darwin($module)\n--\n\n"
                   "macOS系统获取启动盘UUID\n\n"
                   "功能: 从 diskutil info / 读取 Volume UUID; 失败时返回由 diskutil list "
                   "前100个字符构成的回退值, 再失败返回兜底标记。每个工具限时10秒。\n"
                   "入参: 无。\n"
                   "出参: str 启动卷UUID、回退值 \"MAC_DISK_<磁盘列表>_FAIL\" 或 "
                   "\"MAC_DISK_UNKNOWN_FAIL\"。\n"
                   "异常: 无。"),
    function_entry("_get_motherboard_serial_darwin", _get_motherboard_serial_darwin,
                   "_get_motherboard_serial_darwin($module)\n--\n\n"
                   "macOS系统获取主板序列号\n\n"
                   "功能: 从 ioreg 的平台设备属性列表读取 IOPlatformSerialNumber; 失败时返回由 "
                   "sysctl hw.model 机型标识构成的回退值, 再失败返回兜底标记。每个工具限时10秒。\n"
                   "入参: 无。\n"
                   "出参: str 序列号、回退值 \"MAC_BOARD_<机型>_FAIL\" 或 "
                   "\"MAC_BOARD_UNKNOWN_FAIL\"。\n"
                   "异常: 无。"),
    function_entry("_get_cpu_serial_linux", _get_cpu_serial_linux,
                   "_get_cpu_serial_linux($module)\n--\n\n"
                   "Linux系统获取CPU序列号\n\n"
                   "功能: 读取 /proc/cpuinfo 中以 serial 开头的行; 失败时返回由 model name "
                   "构成的回退值, 再失败返回兜底标记。\n"
                   "入参: 无。\n"
                   "出参: str 序列号、回退值 \"LINUX_<型号>_FAIL\" 或 \"LINUX_UNKNOWN_FAIL\"。\n"
                   "异常: 无。"),
    function_entry("_get_disk_id_linux", _get_disk_id_linux,
                   "_get_disk_id_linux($module)\n--\n\n"
                   "Linux系统获取根分区UUID\n\n"
                   "功能: 依次尝试 findmnt 与 /etc/fstab 读取根分区UUID; 失败时返回由 df -h / "
                   "第二行构成的回退值, 再失败返回兜底标记。每个工具限时10秒。\n"
                   "入参: 无。\n"
                   "出参: str 根分区UUID、回退值 \"LINUX_DISK_<df行>_FAIL\" 或 "
                   "\"LINUX_DISK_UNKNOWN_FAIL\"。\n"
                   "异常: 无。"),
    function_entry(
        "_get_motherboard_serial_linux", _get_motherboard_serial_linux,
        "_get_motherboard_serial_linux($module)\n--\n\n"
        "Linux系统获取主板信息\n\n"
        "功能: Linux 下读取主板序列号不可靠, 采用回退方案: 读取 "
        "/sys/class/dmi/id/board_name, 其次 dmidecode -t baseboard 的 Product Name, "
        "构成回退值; 都失败时返回兜底标记。每个工具限时10秒。\n"
        "入参: 无。\n"
        "出参: str 回退值 \"LINUX_BOARD_<主板名>_FAIL\" 或 \"LINUX_BOARD_UNKNOWN_FAIL\"。\n"
        "异常: 无。"),
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef g_module = module_definition(
    "vyr.domain.crypto_layer.host_imprint",
    "硬件指纹采集与哈希模块\n\n"
    "功能: 在 Windows、macOS、Linux 上读取CPU序列号、系统盘ID与主板序列号, 以固定标记文本代替"
    "读不到的项, 将三者连接后计算硬件指纹, 并提供硬件变更检查与采集状态报告。\n"
    "入参: 无(模块)。\n"
    "出参: 七个公开函数、九个私有采集函数、HardwareCollectionError 与 "
    "HardwareChangeDetected。\n"
    "异常: HardwareCollectionError 由 get_host_imprint 在 Windows 采集彻底失败时抛出。",
    g_methods);

bool bind_names(PyObject* module) {
  const std::pair<ModuleName*, const char*> names[] = {
      {&g_platform, "platform"},
      {&g_subprocess, "subprocess"},
      {&g_os, "os"},
      {&g_re, "re"},
      {&g_plistlib, "plistlib"},
      {&g_sha256_hash, "sha256_hash"},
      {&g_get_cpu_serial, "get_cpu_serial"},
      {&g_get_disk_id, "get_disk_id"},
      {&g_get_motherboard_serial, "get_motherboard_serial"},
      {&g_get_hardware_info, "get_hardware_info"},
      {&g_get_host_imprint, "get_host_imprint"},
      {&g_cpu_serial_windows, "_get_cpu_serial_windows"},
      {&g_disk_id_windows, "_get_disk_id_windows"},
      {&g_motherboard_serial_windows, "_get_motherboard_serial_windows"},
      {&g_cpu_serial_darwin, "_get_cpu_serial_darwin"},
      {&g_disk_id_darwin, "_get_disk_id_darwin"},
      {&g_motherboard_serial_darwin, "_get_motherboard_serial_darwin"},
      {&g_cpu_serial_linux, "_get_cpu_serial_linux"},
      {&g_disk_id_linux, "_get_disk_id_linux"},
      {&g_motherboard_serial_linux, "_get_motherboard_serial_linux"},
  };
  for (const auto& [name, text] : names) {
    if (!name->bind(module, text)) return false;
  }
  return true;
}

}  // namespace

PyMODINIT_FUNC PyInit_host_imprint() {
  Object module(PyModule_Create(&g_module));
  if (!module) return nullptr;
  for (const char* name : {"platform", "subprocess", "re", "os", "plistlib", "logging"}) {
    if (!import_module_into(module.get(), name)) return nullptr;
  }
  if (!import_into(module.get(), "typing", "Optional") ||
      !import_into(module.get(), "typing", "Tuple") ||
      !import_into(module.get(), "vyr.domain.crypto_layer.digest_kernel", "sha256_hash") ||
      !g_logger.init(module.get())) {
    return nullptr;
  }
  g_collection_error = new_error_class(module.get(), "HardwareCollectionError", "硬件信息采集异常");
  if (g_collection_error == nullptr ||
      new_error_class(module.get(), "HardwareChangeDetected", "检测到硬件变更") == nullptr) {
    return nullptr;
  }
  PyObject* builtins = PyImport_ImportModule("builtins");
  if (builtins == nullptr) return nullptr;
  g_builtins_dict = Py_NewRef(PyModule_GetDict(builtins));
  Py_DECREF(builtins);
  g_module_dict = Py_NewRef(PyModule_GetDict(module.get()));
  if (!bind_names(module.get())) return nullptr;
  return module.release();
}
