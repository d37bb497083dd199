// vyr.domain.crypto_layer.host_imprint: the machine's hardware triple and its fingerprint.
//
// The collector chains are data in the core (vyr/hardware_chains.h), which runs them over a
// System. This binding's System is the interpreter: platform.system, subprocess, os.path.exists,
// the module's or the builtins' open, re.search and plistlib.loads, each looked up at the call
// through the module's namespace, so their documented behaviour is the collectors' behaviour on
// every platform and callers and tests can stand in for any of them. Tools run through the
// binding's process mechanism (_binding/process.h): subprocess.check_output, the whole process
// group ended at the time limit.
//
// A System operation fails with PythonError; a failure of the Exception family ends the step it
// happened in (the core asks handled_failure), anything else (KeyboardInterrupt) leaves the
// collector, as `except Exception` in each step would have it.
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "_binding/binding.h"
#include "_binding/process.h"
#include "vyr/digest.h"
#include "vyr/hardware.h"
#include "vyr/hardware_chains.h"

namespace {

using namespace vyr::binding;
namespace hardware = vyr::hardware;
using hardware::Item;
using hardware::Platform;

constexpr const char* kCollectorNames[3][3] = {
    {"_get_cpu_serial_windows", "_get_disk_id_windows", "_get_motherboard_serial_windows"},
    {"_get_cpu_serial_darwin", "_get_disk_id_darwin", "_get_motherboard_serial_darwin"},
    {"_get_cpu_serial_linux", "_get_disk_id_linux", "_get_motherboard_serial_linux"},
};
constexpr const char* kGetterNames[3] = {"get_cpu_serial", "get_disk_id", "get_motherboard_serial"};

struct State {
  PyObject* collection_error;  // HardwareCollectionError
  PyObject* globals;           // borrowed: the module's dict, where `open` is looked up first
  ModuleLogger logger;
  ToolRunner tools;
  // The standard library and the digest as the module's namespace holds them now.
  LateName platform;
  LateName subprocess;
  LateName os;
  LateName re;
  LateName plistlib;
  LateName sha256_hash;
  // The module's own functions, called through its namespace so that replacing one takes effect.
  LateName getters[3];
  LateName get_hardware_info;
  LateName get_host_imprint;
  LateName collectors[3][3];

  template <class Visit>
  void references(Visit&& visit) {
    visit(collection_error);
    logger.references(visit);
    tools.references(visit);
    for (LateName* name : {&platform, &subprocess, &os, &re, &plistlib, &sha256_hash,
                           &get_hardware_info, &get_host_imprint}) {
      name->references(visit);
    }
    for (LateName& getter : getters) getter.references(visit);
    for (auto& platform_collectors : collectors) {
      for (LateName& collector : platform_collectors) collector.references(visit);
    }
  }
};

// ---------------------------------------------------------------------------------------------
// The interpreter's operations, as a Python module would write them

Object attribute(PyObject* object, const char* name) {
  return check(PyObject_GetAttr(object, interned(name)));
}

void set_item(PyObject* dict, const char* key, PyObject* value) {
  if (PyDict_SetItem(dict, interned(key), value) < 0) throw PythonError{};
}

// Output, lines and values must be text; anything else fails the step that met it.
PyObject* require_text(PyObject* value, std::string_view what) {
  if (!PyUnicode_Check(value)) {
    raise(PyExc_TypeError,
          std::string(what) + " must be str, not " + std::string(Py_TYPE(value)->tp_name));
  }
  return value;
}

std::string utf8_of(PyObject* text) {
  const Utf8 utf8(text);
  return std::string(utf8.view());
}

// A str the interpreter handed out, with its UTF-8 for the core.
class InterpreterText final : public hardware::SystemText {
 public:
  explicit InterpreterText(Object text) : text_(std::move(text)), utf8_(text_.get()) {}
  std::string_view utf8() const override { return utf8_.view(); }
  PyObject* object() const noexcept { return text_.get(); }

 private:
  Object text_;
  Utf8 utf8_;  // may view text_'s own buffer: declared after it
};

// str(value) as UTF-8.
std::string str_of(PyObject* value) {
  Object text = check(PyObject_Str(value));
  return utf8_of(text.get());
}

// A failure of the Exception family, held until the core has written the step's record.
class StepFailure final : public hardware::SystemFailure {
 public:
  StepFailure(const State& state, Object failure) : state_(&state), failure_(std::move(failure)) {}

  bool is_missing_program() const override { return matches(PyExc_FileNotFoundError); }
  // subprocess.TimeoutExpired of the subprocess the module holds now.
  bool is_timeout() const override {
    Object subprocess = state_->subprocess.lookup();
    Object timeout_expired = attribute(subprocess.get(), "TimeoutExpired");
    return matches(timeout_expired.get());
  }
  std::string text() const override { return str_of(failure_.get()); }

 private:
  bool matches(PyObject* type) const noexcept {
    return PyErr_GivenExceptionMatches(failure_.get(), type) != 0;
  }

  const State* state_;
  Object failure_;
};

// with manager as entered: return body(entered). The exit runs however the body ends; an exit
// that swallows the failure ends the block with no value. A C++ failure of the body (a core
// parser's) reaches the exit as the exception the interpreter maps it to.
template <class Body>
Object with_block(PyObject* manager, Body&& body) {
  Object enter = attribute(manager, "__enter__");
  Object exit = attribute(manager, "__exit__");
  Object entered = call(enter.get(), {});
  Object result;
  try {
    result = body(entered.get());
  } catch (...) {
    if (ending_thread()) throw;
    set_error_from_current_exception();
    // Held while the exit runs, and put back when it goes: a failing exit raises with it as its
    // context, as the interpreter's own `with` does.
    PendingError failure;
    PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(failure.get()));
    Object traceback(PyException_GetTraceback(failure.get()));
    Object swallowed =
        call(exit.get(), {type, failure.get(), traceback ? traceback.get() : Py_None});
    if (is_true(swallowed.get())) {
      failure.drop();
      return {};
    }
    throw PythonError{};
  }
  call(exit.get(), {Py_None, Py_None, Py_None});
  return result;
}

// ---------------------------------------------------------------------------------------------
// The system of the collectors: the interpreter

class InterpreterSystem final : public hardware::System {
 public:
  explicit InterpreterSystem(const State& state) : state_(state) {}

  ToolResult run(const hardware::Tool& tool) override {
    Object subprocess = state_.subprocess.lookup();
    ToolOutput run = state_.tools.run(subprocess.get(), tool);
    if (run.failure) {
      return {nullptr, std::make_unique<StepFailure>(state_, std::move(run.failure))};
    }
    return {std::make_unique<InterpreterText>(std::move(run.text)), nullptr};
  }

  bool exists(std::string_view path) override {
    Object os = state_.os.lookup();
    Object os_path = attribute(os.get(), "path");
    Object exists = attribute(os_path.get(), "exists");
    Object path_text = to_str(path);
    return is_true(call(exists.get(), {path_text.get()}).get());
  }

  void read_lines(std::string_view path,
                  const std::function<bool(std::string_view)>& visit) override {
    Object file = open_text(path);
    with_block(file.get(), [&](PyObject* opened) -> Object {
      Object lines = check(PyObject_GetIter(opened));
      while (Object line{PyIter_Next(lines.get())}) {
        require_text(line.get(), "file line");
        const Utf8 text(line.get());
        if (visit(text.view())) return {};
      }
      if (PyErr_Occurred()) throw PythonError{};
      return {};
    });
  }

  std::unique_ptr<hardware::SystemText> read_file(std::string_view path) override {
    Object file = open_text(path);
    Object content = with_block(file.get(), [](PyObject* opened) {
      Object read = attribute(opened, "read");
      Object text = call(read.get(), {});
      require_text(text.get(), "file content");
      return text;
    });
    if (!content) return nullptr;
    return std::make_unique<InterpreterText>(std::move(content));
  }

  std::optional<std::string> search(std::string_view pattern,
                                    const hardware::SystemText& text) override {
    Object re = state_.re.lookup();
    Object search = attribute(re.get(), "search");
    Object pattern_text = to_str(pattern);
    Object subject = object_of(text);
    Object match = call(search.get(), {pattern_text.get(), subject.get()});
    if (!is_true(match.get())) return std::nullopt;
    Object group_method = attribute(match.get(), "group");
    Object one = check(PyLong_FromLong(1));
    Object group = call(group_method.get(), {one.get()});
    require_text(group.get(), "match group");
    return utf8_of(group.get());
  }

  // plistlib.loads(document.encode("utf-8")).get(key, "").
  std::optional<std::string> property_text(const hardware::SystemText& document,
                                           std::string_view key) override {
    Object text = object_of(document);
    Object data = check(PyUnicode_AsUTF8String(text.get()));
    Object plistlib = state_.plistlib.lookup();
    Object loads = attribute(plistlib.get(), "loads");
    Object plist = call(loads.get(), {data.get()});
    Object get = attribute(plist.get(), "get");
    Object key_text = to_str(key);
    Object empty = to_str("");
    Object value = call(get.get(), {key_text.get(), empty.get()});
    if (!is_true(value.get())) return std::nullopt;
    require_text(value.get(), key);
    return utf8_of(value.get());
  }

  void log(hardware::LogLevel level, std::string_view message) override {
    switch (level) {
      case hardware::LogLevel::debug:
        return state_.logger.debug(message);
      case hardware::LogLevel::warning:
        return state_.logger.warning(message);
      case hardware::LogLevel::error:
        return state_.logger.error(message);
    }
  }

  // str(e) of the interpreter's own failure of that operation.
  std::string operation_failure_text(const vyr::Error& error) override {
    if (!set_operation_error(error.operation())) return std::string(error.what());
    const Object raised = PendingError::take();
    return str_of(raised.get());
  }

  // A PythonError of the Exception family ends the step; anything else, and the end of the
  // thread, leaves it.
  std::unique_ptr<hardware::SystemFailure> handled_failure() override {
    if (ending_thread() || !PyErr_ExceptionMatches(PyExc_Exception)) return nullptr;
    return std::make_unique<StepFailure>(state_, PendingError::take());
  }

 private:
  // The str behind a text this system handed out.
  static Object object_of(const hardware::SystemText& text) {
    if (const auto* own = dynamic_cast<const InterpreterText*>(&text)) {
      return Object::borrow(own->object());
    }
    return to_str(text.utf8());
  }

  // open(path, "r"), `open` resolved as a global name of the module: its namespace, then the
  // builtins.
  Object open_text(std::string_view path) const {
    Object open_function = global_name(state_.globals, interned("open"));
    Object path_text = to_str(path);
    Object mode = to_str("r");
    return call(open_function.get(), {path_text.get(), mode.get()});
  }

  const State& state_;
};

// ---------------------------------------------------------------------------------------------
// Public functions

bool text_equals(PyObject* value, std::string_view text) {
  Object other = to_str(text);
  const int equal = PyObject_RichCompareBool(value, other.get(), Py_EQ);
  if (equal < 0) throw PythonError{};
  return equal == 1;
}

// The item's collector for the system platform.system() names now, its result unchanged; on
// any other system a warning and the item's marker.
Object dispatch(const State& state, Item item) {
  Object platform = state.platform.lookup();
  Object system_function = attribute(platform.get(), "system");
  Object system = call(system_function.get(), {});
  for (const hardware::PlatformSystem& known : hardware::kPlatformSystems) {
    if (text_equals(system.get(), known.system_name)) {
      const LateName& collector =
          state.collectors[static_cast<int>(known.platform)][static_cast<int>(item)];
      return call(collector.lookup().get(), {});
    }
  }
  Object empty_format = to_str("");
  Object system_text = check(PyObject_Format(system.get(), empty_format.get()));
  const std::string system_name = utf8_of(system_text.get());
  state.logger.warning(hardware::unsupported_system_record(system_name));
  return to_str(hardware::unknown_system_value(item, system_name));
}

Object call_module_function(const LateName& function) { return call(function.lookup().get(), {}); }

// cpu, disk, board = get_hardware_info(), with the interpreter's unpacking errors.
std::array<Object, 3> current_triple(const State& state) {
  Object triple = call_module_function(state.get_hardware_info);
  return unpack<3>(triple.get());
}

// value.endswith(suffix): natively for an exact str, otherwise the value's own method.
Object ends_with(PyObject* value, std::string_view suffix) {
  if (PyUnicode_CheckExact(value)) {
    const Utf8 text(value);
    const std::string_view view = text.view();
    const bool ends =
        view.size() >= suffix.size() && view.substr(view.size() - suffix.size()) == suffix;
    return Object::borrow(ends ? Py_True : Py_False);
  }
  const Object suffix_text = to_str(suffix);
  PyObject* const arguments[] = {value, suffix_text.get()};
  return check(PyObject_VectorcallMethod(interned("endswith"), arguments, 2, nullptr));
}

// The rule on a triple that is not three exact str, with the interpreter's own operations: each
// value's endswith("_GET_FAILED") in order, the message or the fingerprint text joined with +,
// and sha256_hash of whatever that gives.
Object host_imprint_of_objects(const State& state, const std::array<Object, 3>& items) {
  bool hard_failure = false;
  for (const Object& item : items) {
    hard_failure = is_true(ends_with(item.get(), hardware::kHardFailureSuffix).get());
    if (hard_failure) break;
  }
  if (hard_failure) {
    Object message = to_str(hardware::kCollectionFailurePieces[0]);
    for (std::size_t index = 0; index < items.size(); ++index) {
      if (index > 0)
        message = sum(message.get(), to_str(hardware::kCollectionFailurePieces[index]).get());
      message = sum(message.get(), items[index].get());
    }
    const Object text = check(PyObject_Str(message.get()));
    state.logger.error(Utf8(text.get()).view());
    PyErr_SetObject(state.collection_error, message.get());
    throw PythonError{};
  }
  const Object separator = to_str(hardware::kFingerprintSeparator);
  Object hardware_info = Object::borrow(items[0].get());
  for (std::size_t index = 1; index < items.size(); ++index) {
    hardware_info = sum(hardware_info.get(), separator.get());
    hardware_info = sum(hardware_info.get(), items[index].get());
  }
  return call(state.sha256_hash.lookup().get(), {hardware_info.get()});
}

Object host_imprint(const State& state) {
  Object triple = call_module_function(state.get_hardware_info);
  const std::array<Object, 3> items = unpack<3>(triple.get());
  for (const Object& item : items) {
    if (!PyUnicode_CheckExact(item.get())) return host_imprint_of_objects(state, items);
  }
  const std::string cpu = utf8_of(items[0].get());
  const std::string disk = utf8_of(items[1].get());
  const std::string board = utf8_of(items[2].get());
  if (hardware::is_hard_failure(cpu) || hardware::is_hard_failure(disk) ||
      hardware::is_hard_failure(board)) {
    const std::string message = hardware::collection_failure_message(cpu, disk, board);
    state.logger.error(message);
    raise(state.collection_error, message);
  }
  // sha256_hash(hardware_info): whatever a replaced function returns is the fingerprint.
  const std::string hardware_info = hardware::fingerprint_text(cpu, disk, board);
  return call_late(
      state.sha256_hash, [&] { return to_str(vyr::digest_hex(hardware_info)); },
      [&](PyObject* replaced) {
        const Object argument = to_str(hardware_info);
        return call(replaced, {argument.get()});
      });
}

Object collection_status(const State& state) {
  const std::array<Object, 3> items = current_triple(state);
  Object status = check(PyDict_New());
  const char* const keys[] = {"cpu", "disk", "motherboard"};
  for (std::size_t index = 0; index < items.size(); ++index) {
    Object entry = check(PyDict_New());
    set_item(entry.get(), "value", items[index].get());
    set_item(entry.get(), "failed", ends_with(items[index].get(), hardware::kFallbackSuffix).get());
    set_item(entry.get(), "unknown",
             ends_with(items[index].get(), hardware::kLastResortSuffix).get());
    set_item(status.get(), keys[index], entry.get());
  }
  return status;
}

Signature<1> kCheckHardwareChange{"check_hardware_change", {{{"stored_hash", Rule::str}}}};

PyObject* check_hardware_change(PyObject* module, PyObject* const* args, Py_ssize_t nargs,
                                PyObject* kwnames) {
  Arguments<1> in;
  if (!kCheckHardwareChange.parse(args, nargs, kwnames, in)) return nullptr;
  PyObject* stored_hash = in[0];
  // Nothing stored yet: a change by definition, and no tool needs to run.
  if (PyUnicode_GET_LENGTH(stored_hash) == 0) Py_RETURN_TRUE;
  const State& state = state_of<State>(module);
  return capture([&] {
    Object current_hash = call_module_function(state.get_host_imprint);
    const int differs = PyObject_RichCompareBool(current_hash.get(), stored_hash, Py_NE);
    if (differs < 0) throw PythonError{};
    return Object::borrow(differs ? Py_True : Py_False);
  });
}

// A function without parameters: its signature, and its body over the module's state.
template <Object (*Body)(const State&)>
struct NoArguments {
  static inline Signature<0> signature;
  static PyObject* call(PyObject* module, PyObject* const* args, Py_ssize_t nargs,
                        PyObject* kwnames) {
    Arguments<0> in;
    if (!signature.parse(args, nargs, kwnames, in)) return nullptr;
    return capture([&] { return Body(state_of<State>(module)); });
  }
};

template <Item I>
Object item_value(const State& state) {
  return dispatch(state, I);
}

Object hardware_info(const State& state) {
  Object cpu = call_module_function(state.getters[0]);
  Object disk = call_module_function(state.getters[1]);
  Object board = call_module_function(state.getters[2]);
  return check(PyTuple_Pack(3, cpu.get(), disk.get(), board.get()));
}

// The platform's collector of the item: the core's chain over the interpreter.
template <Platform P, Item I>
Object collector(const State& state) {
  InterpreterSystem system(state);
  return to_str(hardware::collect(system, hardware::chain(P, I)));
}

template <Object (*Body)(const State&)>
void add_function(MethodTable& table, const char* name, const char* doc) {
  using Function = NoArguments<Body>;
  Function::signature.function = name;
  table.function(Function::signature, Function::call, doc);
}

// ---------------------------------------------------------------------------------------------
// Module definition

void describe(MethodTable& table) {
  add_function<item_value<Item::cpu>>(
      table, "get_cpu_serial",
      "获取CPU序列号\n\n"
      "功能: 按 platform.system() 的结果调用 Windows、macOS 或 Linux 的采集函数;"
      "其他系统记录警告并返回 系统名 + \"_UNKNOWN_FAIL\"。\n"
      "入参: 无。\n"
      "出参: str CPU序列号、回退值或标记文本。\n"
      "异常: 无(采集失败以标记文本表示)。");
  add_function<item_value<Item::disk>>(
      table, "get_disk_id",
      "获取系统盘硬盘ID\n\n"
      "功能: 按操作系统读取系统盘标识(Windows 硬盘序列号, macOS 启动卷UUID, "
      "Linux 根分区UUID); 其他系统记录警告并返回 系统名 + \"_DISK_UNKNOWN_FAIL\"。\n"
      "入参: 无。\n"
      "出参: str 硬盘ID、回退值或标记文本。\n"
      "异常: 无(采集失败以标记文本表示)。");
  add_function<item_value<Item::board>>(table, "get_motherboard_serial",
                                        "获取主板序列号\n\n"
                                        "功能: 按操作系统读取主板序列号; 其他系统记录警告并返回 "
                                        "系统名 + \"_BOARD_UNKNOWN_FAIL\"。\n"
                                        "入参: 无。\n"
                                        "出参: str 主板序列号、回退值或标记文本。\n"
                                        "异常: 无(采集失败以标记文本表示)。");
  add_function<hardware_info>(
      table, "get_hardware_info",
      "获取完整硬件信息\n\n"
      "功能: 依次调用 get_cpu_serial、get_disk_id、get_motherboard_serial, "
      "每次调用都重新采集, 不缓存。\n"
      "入参: 无。\n"
      "出参: Tuple[str, str, str] (cpu_serial, disk_id, motherboard_serial), 未哈希。\n"
      "异常: 无(采集失败以标记文本表示)。");
  add_function<host_imprint>(table, "get_host_imprint",
                             "获取硬件指纹哈希值\n\n"
                             "功能: 以 \"_\" 连接硬件三元组(不转义、不去空白)并计算 sha256_hash。\n"
                             "入参: 无。\n"
                             "出参: str 64位小写十六进制硬件指纹。\n"
                             "异常: HardwareCollectionError 任一项以 \"_GET_FAILED\" 结尾(Windows "
                             "全部方法失败)时抛出, 抛出前记录错误日志。");
  table.function(kCheckHardwareChange, check_hardware_change,
                 "检查硬件是否发生变更\n\n"
                 "功能: 将当前硬件指纹与已保存的指纹做区分大小写的精确比较; "
                 "已保存指纹为空时不采集, 直接视为已变更。\n"
                 "入参: stored_hash (str) 已保存的硬件指纹。\n"
                 "出参: bool 指纹不同(硬件已变更)为True, 相同为False。\n"
                 "异常: TypeError stored_hash 不是 str; HardwareCollectionError 由 "
                 "get_host_imprint 原样抛出。本函数从不抛出 HardwareChangeDetected。");
  add_function<collection_status>(
      table, "get_hardware_collection_status",
      "获取硬件信息采集状态\n\n"
      "功能: 报告三项硬件信息的值, 以及是否为回退值(以 \"_FAIL\" 结尾)、"
      "是否为最终兜底标记(以 \"_UNKNOWN_FAIL\" 结尾), 用于诊断与日志。\n"
      "入参: 无。\n"
      "出参: dict 键 \"cpu\"、\"disk\"、\"motherboard\", 各为 "
      "{\"value\": str, \"failed\": bool, \"unknown\": bool}。\n"
      "异常: 无(不因采集失败抛出异常)。");
  add_function<collector<Platform::windows, Item::cpu>>(
      table, kCollectorNames[0][0],
      "Windows系统获取CPU序列号\n\n"
      "功能: 依次尝试三种方法: 1. wmic cpu get ProcessorId (限时5秒); "
      "2. PowerShell 的 CIM 查询 Win32_Processor (限时10秒); "
      "3. PowerShell 读取注册表 BIOS 的 SystemSerialNumber (限时5秒, 结果加 "
      "\"REG_\" 前缀)。\n"
      "入参: 无。\n"
      "出参: str CPU序列号; 全部方法失败时返回错误标记 \"CPU_GET_FAILED\"。\n"
      "异常: 无。");
  add_function<collector<Platform::windows, Item::disk>>(
      table, kCollectorNames[0][1],
      "Windows系统获取系统盘硬盘ID\n\n"
      "功能: 依次尝试三种方法: 1. wmic diskdrive get SerialNumber (限时5秒); "
      "2. PowerShell 的 CIM 查询 Win32_DiskDrive 第一块硬盘 (限时10秒); "
      "3. PowerShell 读取注册表 BIOS 的 SystemSerialNumber (限时5秒, 结果加 "
      "\"REG_\" 前缀)。\n"
      "入参: 无。\n"
      "出参: str 硬盘序列号; 全部方法失败时返回错误标记 \"DISK_GET_FAILED\"。\n"
      "异常: 无。");
  add_function<collector<Platform::windows, Item::board>>(
      table, kCollectorNames[0][2],
      "Windows系统获取主板序列号\n\n"
      "功能: 依次尝试三种方法: 1. wmic baseboard get SerialNumber (限时5秒); "
      "2. PowerShell 的 CIM 查询 Win32_BaseBoard (限时10秒); "
      "3. PowerShell 读取注册表 BIOS 的 BaseboardSerialNumber (限时5秒, 结果加 "
      "\"REG_\" 前缀)。\n"
      "入参: 无。\n"
      "出参: str 主板序列号; 全部方法失败时返回错误标记 \"BOARD_GET_FAILED\"。\n"
      "异常: 无。");
  add_function<collector<Platform::darwin, Item::cpu>>(
      table, kCollectorNames[1][0],
      "macOS系统获取CPU序列号\n\n"
      "功能: 从 ioreg 的平台设备属性列表读取 IOPlatformSerialNumber; 失败时返回由 "
      "sw_vers 系统版本构成的回退值, 再失败返回兜底标记。每个工具限时10秒。\n"
      "入参: 无。\n"
      "出参: str 序列号、回退值 \"MAC_<版本>_FAIL\" 或 \"MAC_UNKNOWN_FAIL\"。\n"
      "异常: 无。");
  add_function<collector<Platform::darwin, Item::disk>>(
      table, kCollectorNames[1][1],
      "macOS系统获取启动盘UUID\n\n"
      "功能: 从 diskutil info / 读取 Volume UUID; 失败时返回由 diskutil list "
      "前100个字符构成的回退值, 再失败返回兜底标记。每个工具限时10秒。\n"
      "入参: 无。\n"
      "出参: str 启动卷UUID、回退值 \"MAC_DISK_<磁盘列表>_FAIL\" 或 "
      "\"MAC_DISK_UNKNOWN_FAIL\"。\n"
      "异常: 无。");
  add_function<collector<Platform::darwin, Item::board>>(
      table, kCollectorNames[1][2],
      "macOS系统获取主板序列号\n\n"
      "功能: 从 ioreg 的平台设备属性列表读取 IOPlatformSerialNumber; 失败时返回由 "
      "sysctl hw.model 机型标识构成的回退值, 再失败返回兜底标记。每个工具限时10秒。\n"
      "入参: 无。\n"
      "出参: str 序列号、回退值 \"MAC_BOARD_<机型>_FAIL\" 或 "
      "\"MAC_BOARD_UNKNOWN_FAIL\"。\n"
      "异常: 无。");
  add_function<collector<Platform::linux_os, Item::cpu>>(
      table, kCollectorNames[2][0],
      "Linux系统获取CPU序列号\n\n"
      "功能: 读取 /proc/cpuinfo 中以 serial 开头的行; 失败时返回由 model name "
      "构成的回退值, 再失败返回兜底标记。\n"
      "入参: 无。\n"
      "出参: str 序列号、回退值 \"LINUX_<型号>_FAIL\" 或 \"LINUX_UNKNOWN_FAIL\"。\n"
      "异常: 无。");
  add_function<collector<Platform::linux_os, Item::disk>>(
      table, kCollectorNames[2][1],
      "Linux系统获取根分区UUID\n\n"
      "功能: 依次尝试 findmnt 与 /etc/fstab 读取根分区UUID; 失败时返回由 df -h / "
      "报告中的文件系统与挂载点构成的回退值(不含随磁盘用量变化的容量字段), "
      "再失败返回兜底标记。每个工具限时10秒。\n"
      "入参: 无。\n"
      "出参: str 根分区UUID、回退值 \"LINUX_DISK_<文件系统> <挂载点>_FAIL\" 或 "
      "\"LINUX_DISK_UNKNOWN_FAIL\"。\n"
      "异常: 无。");
  add_function<collector<Platform::linux_os, Item::board>>(
      table, kCollectorNames[2][2],
      "Linux系统获取主板信息\n\n"
      "功能: Linux 下读取主板序列号不可靠, 采用回退方案: 读取 "
      "/sys/class/dmi/id/board_name, 其次 dmidecode -t baseboard 的 Product Name, "
      "构成回退值; 都失败时返回兜底标记。每个工具限时10秒。\n"
      "入参: 无。\n"
      "出参: str 回退值 \"LINUX_BOARD_<主板名>_FAIL\" 或 \"LINUX_BOARD_UNKNOWN_FAIL\"。\n"
      "异常: 无。");
}

void exec(PyObject* module, State& state) {
  for (const char* name : {"platform", "subprocess", "re", "os", "plistlib", "logging"}) {
    add_import(module, name);
  }
  add_import_from(module, "typing", "Optional");
  add_import_from(module, "typing", "Tuple");
  add_import_from(module, "vyr.domain.crypto_layer.digest_kernel", "sha256_hash");
  state.logger.init(module);
  state.collection_error = add_error_class(module, "HardwareCollectionError", "硬件信息采集异常");
  Object change_detected(add_error_class(module, "HardwareChangeDetected", "检测到硬件变更"));
  state.tools.init(module);
  state.globals = PyModule_GetDict(module);
  state.platform.bind_global(module, "platform");
  state.subprocess.bind_global(module, "subprocess");
  state.os.bind_global(module, "os");
  state.re.bind_global(module, "re");
  state.plistlib.bind_global(module, "plistlib");
  state.sha256_hash.bind_global(module, "sha256_hash");
  for (int item = 0; item < 3; ++item) state.getters[item].bind_global(module, kGetterNames[item]);
  state.get_hardware_info.bind_global(module, "get_hardware_info");
  state.get_host_imprint.bind_global(module, "get_host_imprint");
  for (int platform = 0; platform < 3; ++platform) {
    for (int item = 0; item < 3; ++item) {
      state.collectors[platform][item].bind_global(module, kCollectorNames[platform][item]);
    }
  }
}

ModuleDefinition<State, exec, describe> g_module(
    "vyr.domain.crypto_layer.host_imprint",
    "硬件指纹采集与哈希模块\n\n"
    "功能: 在 Windows、macOS、Linux 上读取CPU序列号、系统盘ID与主板序列号, 以固定标记文本代替"
    "读不到的项, 将三者连接后计算硬件指纹, 并提供硬件变更检查与采集状态报告。\n"
    "入参: 无(模块)。\n"
    "出参: 七个公开函数、九个私有采集函数、HardwareCollectionError 与 "
    "HardwareChangeDetected。\n"
    "异常: HardwareCollectionError 由 get_host_imprint 在 Windows 采集彻底失败时抛出。");

}  // namespace

PyMODINIT_FUNC PyInit_host_imprint() { return g_module.init(); }
