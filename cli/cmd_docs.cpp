// docs ID

#include "app/docs/document_set.h"
#include "cli/command.h"
#include "cli/output.h"

namespace cli {
namespace {

// A docs::Error ends the command through fail before any result is printed; other exception types
// pass on to the caller.
int generate(const Context& ctx, qint64 id) {
    docs::Result result;
    try {
        result = docs::generate(id);
    } catch (const docs::Error& e) {
        return fail(e.message());
    }
    if (ctx.json) {
        print_json(result.to_json());
        return OK;
    }
    print_line(QStringLiteral("交付资料已生成：%1").arg(result.dir));
    std::vector<QStringList> rows;
    for (const docs::DocFile& file : result.files)
        rows.push_back({file.name, file.title, file.desc});
    // The index page gets its row here, apart from those built from result.files, and its wording
    // is fixed text that does not follow the list's size.
    rows.push_back(
        {QStringLiteral("index.html"), QStringLiteral("交付资料目录"), QStringLiteral("链接以上三份文件")});
    print_table({"文件", "标题", "用途"}, rows);
    print_line(QStringLiteral("生成时间：%1").arg(result.generated_at));
    return OK;
}

} // namespace

void add_docs_commands(CLI::App& app, Context& ctx) {
    // CLI11 writes the ID during parsing, after this function has returned, so the lambdas share
    // ownership of it.
    auto id = std::make_shared<qint64>(0);
    auto* docs_cmd =
        app.add_subcommand("docs", "生成项目的交付资料（权利声明、工程参数图、创作资料汇编与目录页）");
    docs_cmd->add_option("ID", *id, "项目编号")->required();
    docs_cmd->callback([&ctx, id] { ctx.action = [&ctx, id] { return generate(ctx, *id); }; });
}

} // namespace cli
