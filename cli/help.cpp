#include "cli/help.h"

#include <memory>
#include <sstream>

namespace cli {

namespace {

constexpr char OPTIONS_GROUP[] = "选项";

// The exit statuses and the examples of the README. One example is two lines, the command and
// under it what it does, which also reads well in the man page made from this text.
constexpr char FOOTER[] = R"(退出状态:
  0    成功
  1    操作失败或被拒绝（标准错误输出一行说明原因；project publish 有严重问题且未加 --force 时）
  2    用法错误
  130  被 SIGINT/SIGTERM/SIGHUP 中断，已干净暂停

示例:
  vantorel-cli settings list
      列出全部设置（密钥以 •••• 显示）
  vantorel-cli settings set output_spec=720x1280 concurrency=3
      校验后一次保存两项设置
  vantorel-cli settings set model_api_key=- < key.txt
      密钥从标准输入读取，不出现在进程列表里
  vantorel-cli project create --name 霸总的隐婚妻 --source ~/素材/霸总 --licensor 青禾影视
      创建项目（不开始处理）
  vantorel-cli project edit 1 --filing-no "（2025）某微短剧备字第 001 号"
      设置项目 1 的备案号，每集开头显示
  vantorel-cli profile list
      列出交付配置：内置的 TikTok、小程序、YouTube 与自定义的
  vantorel-cli project edit 1 --profile TikTok --profile 小程序
      项目 1 同时交付这两个平台（同一次解码，各自一个子目录）
  vantorel-cli project create --each-subfolder /mnt/新剧 --start-at 22:00
      每个含视频的子文件夹建成一个项目，今晚 22:00 开始
  vantorel-cli project create --each-subfolder /mnt/新剧 --list 名单.csv
      名称、授权方与备案号取自名单（folder,name,licensor,filing_no）
  vantorel-cli project preview 1 --out 预览.png
      第一集的一帧预览，带备案号与水印
  vantorel-cli project list
      列出项目，最近更新的在前
  vantorel-cli process 1
      处理项目 1，进度写到标准错误；Ctrl+C 干净暂停（退出状态 130）
  vantorel-cli process 1 --only-failed
      只重试失败的分集
  vantorel-cli run
      用工作池处理全部排队中的项目（同时 concurrency 个；定时的等到时间）
  vantorel-cli settings set cpu_budget=8
      整批最多用 8 个逻辑处理器（auto：每个工作位都忙时所用的量）
  vantorel-cli watch
      监视收件箱（inbox_dir）：文件夹复制完成后自动建项目并处理；Ctrl+C 结束
  vantorel-cli watch --once
      只查看一次收件箱，处理新建的项目后退出（适合定时任务）
  vantorel-cli project show 1
      项目 1 及其分集
  vantorel-cli docs 1
      生成项目 1 的交付资料
  vantorel-cli qc ~/交付/霸总的隐婚妻
      质检文件夹中的 MP4 并核对 SHA256SUMS；有文件不通过时退出状态 1
  vantorel-cli ocr 第1集.mp4 --band 70-90
      识别画面中的硬字幕，写出 第1集.srt 与 第1集.ocr.json（不指定 --band 时自动查找字幕区域）
  vantorel-cli company add --name 青禾影视文化有限公司 --phone 010-12345678
      新增公司
  vantorel-cli license list --expiring
      提醒天数内到期或已过期的授权
  vantorel-cli license edit 3 --project 1 --project 2
      授权 3 覆盖项目 1 与 2
  vantorel-cli project publish 1
      发布项目 1：先列出问题，有严重问题时拒绝（退出状态 1），--force 仍发布
  vantorel-cli project cover 1
      项目 1 的封面：cover.jpg 的来历、封面候选、海报与提示词
  vantorel-cli project cover 1 --pick 3
      把第 3 号封面候选设为 cover.jpg（海报、manifest.json 与 SHA256SUMS 随之更新）
  vantorel-cli project cover 1 --at 12.5 --episode 2
      改用第 2 集源视频第 12.5 秒的画面
  vantorel-cli project cover 1 --prompt "古装短剧封面…" --generate
      用设置中的生图模型生成 cover_ai.jpg；--draft 由文本模型撰写提示词
  vantorel-cli project cover 1 --pick ai
      把生成的封面设为 cover.jpg
  vantorel-cli --json project show 1
      在标准输出给出机器可读的 JSON
  vantorel-cli check
      在用的 FFmpeg、硬件编码器与数据目录

每个命令都有自己的帮助：vantorel-cli COMMAND --help)";

// CLI11 pads the option column by bytes; a Chinese character there takes three bytes and two
// columns, so each one widens the padding by one to keep the descriptions lined up.
class Formatter : public CLI::Formatter {
public:
    std::string make_option(const CLI::Option* opt, bool is_positional) const override {
        const std::string name = make_option_name(opt, is_positional) + make_option_opts(opt);
        std::size_t wide = 0;
        for (const char c : name)
            wide += (static_cast<unsigned char>(c) & 0xF0) == 0xE0; // lead byte of a 3-byte sequence
        std::stringstream out;
        CLI::detail::format_help(out, name, make_option_desc(opt), get_column_width() + wide);
        return out.str();
    }
};

void put_help_flags_in_options(CLI::App& app) {
    // A command copies its parent's help flag before it copies the option group.
    if (CLI::Option* help = app.get_help_ptr())
        help->group(OPTIONS_GROUP);
    for (CLI::App* command : app.get_subcommands({}))
        put_help_flags_in_options(*command);
}

} // namespace

void setup_help(CLI::App& app) {
    auto formatter = std::make_shared<Formatter>();
    formatter->label("Usage", "用法");
    formatter->label("OPTIONS", OPTIONS_GROUP);
    formatter->label("SUBCOMMAND", "命令");
    formatter->label("SUBCOMMANDS", "命令");
    formatter->label("Positionals", "参数");
    formatter->label("REQUIRED", "必填");
    app.formatter(formatter);
    app.option_defaults()->group(OPTIONS_GROUP);
    app.set_help_flag("-h,--help", "显示帮助并退出");
    app.group("命令");
}

void finish_help(CLI::App& app) {
    put_help_flags_in_options(app);
    app.footer(FOOTER);
}

} // namespace cli
