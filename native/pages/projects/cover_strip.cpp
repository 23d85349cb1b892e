#include "native/pages/projects/cover_strip.h"

#include "app/rules/cover_choice.h"
#include "native/kit/ui.h"

#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace native {

using namespace theme;

namespace {

constexpr int THUMB_WIDTH = 46;
constexpr int THUMB_HEIGHT = 82;

// A picture read at thumbnail size (the JPEG decoder scales while it decodes), its label drawn
// across its foot.
QPixmap thumbnail(const QString& file, const QString& label) {
    QImageReader reader(file);
    const QSize full = reader.size();
    if (full.isValid())
        reader.setScaledSize(full.scaled(THUMB_WIDTH, THUMB_HEIGHT, Qt::KeepAspectRatio));
    QPixmap picture = QPixmap::fromImage(reader.read());
    if (picture.isNull())
        return picture;
    QPainter painter(&picture);
    const QRect foot(0, picture.height() - 15, picture.width(), 15);
    painter.fillRect(foot, QColor(0, 0, 0, 150));
    painter.setPen(Qt::white);
    painter.setFont(font_px(9, bold));
    painter.drawText(foot, Qt::AlignCenter, label);
    return picture;
}

QString thumb_style(bool current) {
    return QStringLiteral("QToolButton{background:%1;border:2px solid %2;border-radius:6px;padding:1px;}"
                          "QToolButton:hover{border-color:%3;}")
        .arg(SOFT, current ? ACCENT : LINE, ACCENT_HOVER);
}

} // namespace

CoverStrip::CoverStrip(QWidget* parent) : QWidget(parent) {
    setObjectName("cover_strip");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 6, 0, 0);
    column->setSpacing(6);
    thumbs_ = new QHBoxLayout();
    thumbs_->setSpacing(6);
    column->addLayout(thumbs_);

    auto* row = new QHBoxLayout();
    row->setSpacing(6);
    prompt_ = new QPlainTextEdit(this);
    prompt_->setObjectName("cover_prompt");
    prompt_->setFixedHeight(40);
    prompt_->setFont(font_px(10.5));
    prompt_->setTabChangesFocus(true);
    prompt_->setPlaceholderText(
        QStringLiteral("生图提示词：点「撰写」由文本模型根据剧名与前几集字幕生成，也可直接填写"));
    prompt_->setAccessibleName(QStringLiteral("生图提示词"));
    prompt_->setStyleSheet(QStringLiteral("QPlainTextEdit{background:#fbfcfe;border:1px solid %1;"
                                          "border-radius:6px;color:%2;padding:2px 4px;}")
                               .arg(LINE, TEXT));
    row->addWidget(prompt_, 1);
    draft_ = ui::ghost_button(
        this, QStringLiteral("撰写"), [this] { draft(); }, 52, 28);
    draft_->setObjectName("cover_draft");
    save_ = ui::ghost_button(
        this, QStringLiteral("保存"), [this] { save_prompt(); }, 52, 28);
    save_->setObjectName("cover_save");
    generate_ = ui::primary_button(
        this, QStringLiteral("生成封面"), [this] { generate(); }, 76, 28);
    generate_->setObjectName("cover_generate");
    for (QPushButton* b : {draft_, save_, generate_})
        row->addWidget(b, 0, Qt::AlignTop);
    column->addLayout(row);
    status_ = ui::text_label(this, {}, 9.5, normal, FAINT);
    status_->setObjectName("cover_status");
    status_->setWordWrap(true);
    column->addWidget(status_);
    column->addStretch(1);
    clear();
}

CoverStrip::~CoverStrip() {
    stop_->store(true);
    if (job_.joinable())
        job_.join();
}

void CoverStrip::show_project(const db::Project& project) {
    const QString status = project.status.stored().value_or(QString());
    if (id_ == project.id && shown_status_ == status)
        return;
    const bool other = id_ != project.id;
    id_ = project.id;
    shown_status_ = status;
    if (other)
        set_status({}, FAINT);
    reload();
}

void CoverStrip::clear() {
    id_.reset();
    shown_status_.clear();
    draw({});
    prompt_->clear();
    set_status({}, FAINT);
    for (QWidget* w : std::initializer_list<QWidget*>{prompt_, draft_, save_, generate_})
        w->setEnabled(false);
}

void CoverStrip::reload() {
    if (!id_)
        return;
    pipeline::CoverOutcome outcome;
    try {
        outcome = pipeline::cover_state(*id_);
    } catch (const std::exception&) {
        return; // the store could not be read: the strip stays as it was, as the page's tables do
    }
    if (!outcome.ok()) {
        clear();
        return;
    }
    draw(outcome.state);
    if (!prompt_->hasFocus())
        prompt_->setPlainText(outcome.state.prompt);
    for (QWidget* w : std::initializer_list<QWidget*>{prompt_, draft_, save_, generate_})
        w->setEnabled(!busy_);
}

QToolButton* CoverStrip::thumb(const QString& file, const QString& label, const QString& name, bool current) {
    auto* button = new QToolButton(this);
    button->setObjectName(name);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setIcon(QIcon(thumbnail(file, label)));
    button->setIconSize(QSize(THUMB_WIDTH, THUMB_HEIGHT));
    button->setStyleSheet(thumb_style(current));
    button->setToolTip(current ? QStringLiteral("当前封面") : QStringLiteral("设为封面"));
    button->setAccessibleName(current ? label + QStringLiteral("（当前封面）") : label);
    button->setEnabled(!busy_);
    thumbs_->addWidget(button);
    return button;
}

void CoverStrip::draw(const pipeline::CoverState& s) {
    while (QLayoutItem* item = thumbs_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    current_.clear();
    // What is delivered now comes first.
    if (!s.cover.isEmpty()) {
        QToolButton* cover =
            thumb(s.cover, QStringLiteral("当前"), QStringLiteral("cover_thumb_current"), true);
        cover->setToolTip(QStringLiteral("当前封面 cover.jpg：%1").arg(rules::cover_origin_text(s.choice)));
        thumbs_->addSpacing(6);
    }
    for (const covers::CandidateEntry& c : s.candidates) {
        const bool current = s.choice.kind == rules::CoverKind::candidate && s.choice.candidate == c.number;
        const QString number = QStringLiteral("%1").arg(c.number, 2, 10, QLatin1Char('0'));
        const QString name = QStringLiteral("cover_thumb_") + number;
        QToolButton* button = thumb(covers::candidate_file(s.out, c.number), number, name, current);
        button->setToolTip(
            QStringLiteral("候选 %1 · 第 %2 集 %3%4")
                .arg(number)
                .arg(c.episode)
                .arg(rules::moment_text(c.seconds))
                .arg(current ? QStringLiteral(" · 当前封面") : QStringLiteral(" · 点击设为封面")));
        if (current)
            current_ = name;
        const int n = c.number;
        connect(button, &QToolButton::clicked, this, [this, n, name] {
            if (current_ != name)
                pick(n);
        });
    }
    if (!s.generated.isEmpty()) {
        const bool current = s.choice.kind == rules::CoverKind::generated;
        QToolButton* button =
            thumb(s.generated, QStringLiteral("生成"), QStringLiteral("cover_thumb_ai"), current);
        button->setToolTip(current ? QStringLiteral("生成的封面 · 当前封面")
                                   : QStringLiteral("生成的封面 cover_ai.jpg · 点击设为封面"));
        if (current)
            current_ = button->objectName();
        connect(button, &QToolButton::clicked, this, [this] {
            if (current_ != QLatin1String("cover_thumb_ai"))
                pick_generated();
        });
    }
    if (s.candidates.empty() && s.generated.isEmpty()) {
        QLabel* none =
            ui::text_label(this,
                           s.cover.isEmpty() ? QStringLiteral("处理后这里会列出封面候选。")
                                             : QStringLiteral("暂无封面候选（处理前几集后生成）。"),
                           10, normal, FAINT);
        none->setObjectName("cover_none");
        thumbs_->addWidget(none);
    }
    thumbs_->addStretch(1);
    if (!s.cover.isEmpty() && status_->text().isEmpty())
        set_status(QStringLiteral("当前封面：%1").arg(rules::cover_origin_text(s.choice)), FAINT);
}

void CoverStrip::pick(int number) {
    const QString name = QStringLiteral("%1").arg(number, 2, 10, QLatin1Char('0'));
    if (!ui::confirm(this, QStringLiteral("更换封面"),
                     QStringLiteral("将候选 %1 设为 cover.jpg？海报、manifest.json 与 SHA256SUMS 随之更新。")
                         .arg(name),
                     QStringLiteral("设为封面")))
        return;
    start(QStringLiteral("正在更换封面…"), QStringLiteral("已将候选 %1 设为封面").arg(name),
          [number](qint64 id, const models::StopCheck&) { return pipeline::pick_candidate(id, number); });
}

void CoverStrip::pick_generated() {
    if (!ui::confirm(
            this, QStringLiteral("更换封面"),
            QStringLiteral("将生成的封面设为 cover.jpg？海报、manifest.json 与 SHA256SUMS 随之更新。"),
            QStringLiteral("设为封面")))
        return;
    start(QStringLiteral("正在更换封面…"), QStringLiteral("已将生成的封面设为封面"),
          [](qint64 id, const models::StopCheck&) { return pipeline::pick_generated(id); });
}

void CoverStrip::save_prompt() {
    const QString text = prompt_->toPlainText();
    start(QStringLiteral("正在保存提示词…"), QStringLiteral("提示词已保存"),
          [text](qint64 id, const models::StopCheck&) { return pipeline::save_cover_prompt(id, text); });
}

void CoverStrip::draft() {
    start(QStringLiteral("正在撰写提示词…"), QStringLiteral("提示词已撰写，可修改后生成封面"),
          [](qint64 id, const models::StopCheck& stop) { return pipeline::draft_cover_prompt(id, stop); });
}

void CoverStrip::generate() {
    // What is in the box is what is generated from.
    const QString text = prompt_->toPlainText();
    start(QStringLiteral("正在生成封面，可能需要一两分钟…"),
          QStringLiteral("已生成 cover_ai.jpg，点击「生成」缩略图可设为封面"),
          [text](qint64 id, const models::StopCheck& stop) {
              const pipeline::CoverOutcome saved = pipeline::save_cover_prompt(id, text);
              return saved.ok() ? pipeline::generate_project_cover(id, stop) : saved;
          });
}

void CoverStrip::start(const QString& doing, const QString& done,
                       std::function<pipeline::CoverOutcome(qint64, const models::StopCheck&)> work) {
    if (!id_ || busy_)
        return;
    if (job_.joinable())
        job_.join(); // the last change has handed its outcome back already
    busy_ = true;
    for (QWidget* w : std::initializer_list<QWidget*>{prompt_, draft_, save_, generate_})
        w->setEnabled(false);
    for (int i = 0; i < thumbs_->count(); ++i)
        if (QWidget* w = thumbs_->itemAt(i)->widget())
            w->setEnabled(false);
    set_status(doing, MUTED);
    QPointer<CoverStrip> self(this);
    const qint64 id = *id_;
    const auto stop = stop_;
    job_ = std::thread([self, id, stop, done, work = std::move(work)] {
        pipeline::CoverOutcome outcome;
        try {
            outcome = work(id, [stop] { return stop->load(); });
        } catch (const std::exception& e) {
            outcome.error = QString::fromUtf8(e.what());
        }
        ui::hand_back([self, id, outcome, done] {
            if (self)
                self->finished(id, outcome, done);
        });
    });
}

void CoverStrip::finished(qint64 id, const pipeline::CoverOutcome& outcome, const QString& done) {
    busy_ = false;
    if (id_ != id) {
        reload();
        return;
    }
    if (!outcome.ok())
        set_status(outcome.error, ERR);
    else if (!outcome.note.isEmpty())
        set_status(done + QStringLiteral("；") + outcome.note, WARN);
    else
        set_status(done, OK);
    // The prompt box shows what is kept now.
    prompt_->clearFocus();
    reload();
}

void CoverStrip::set_status(const QString& text, const QString& colour) {
    status_->setText(text);
    status_->setAccessibleName(text);
    status_->setStyleSheet(QStringLiteral("color:%1;background:transparent;").arg(colour));
}

} // namespace native
